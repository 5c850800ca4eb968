// The words of the language, for the editor's colours. They are the words
// of nibl's own tables, and editors/tests/words_test.cc checks this list
// against them, as it checks every editor file's.
export const instructions = [
  'ka', 'ao', 'ch', 'cy', 'am', 'ma', 'm+', 'm-',
  'tia', 'aia', 'tiy', 'aiy', 'cia', 'ciy', 'cal', 'jump',
];
export const directives = ['org', 'equ', 'dn', 'ds', 'end'];
export const subroutines = [
  'rsto', 'setr', 'rstr', 'cmpl', 'chng', 'sift', 'ends', 'errs',
  'shts', 'lons', 'sund', 'timr', 'dspr', 'dem-', 'dem+',
];
// cal refuses this name.
export const refused = ['inpt'];
export const functions = ['hinibble', 'lonibble'];
