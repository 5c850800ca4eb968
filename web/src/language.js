// Colours for the editor: a small reader of words over each line, with the
// word list of words.js. It only colours: what the assembler makes of a
// line is the module's to say, in the diagnostics and the hover.
import { StreamLanguage, HighlightStyle, syntaxHighlighting } from '@codemirror/language';
import { tags } from '@lezer/highlight';
import { instructions, directives, subroutines, refused, functions } from './words.js';

const STATEMENTS = new Map([...instructions.map((w) => [w, 'mnemonic']),
  ...directives.map((w) => [w, 'directive'])]);
const NAMES_AFTER_CAL = new Map([...subroutines.map((w) => [w, 'subroutine']),
  ...refused.map((w) => [w, 'refused'])]);
const FUNCTIONS = new Set(functions);

// Where the reader stands on the line: before the statement's word (where
// a name that is no mnemonic is a label), after it, or after cal.
const START = 0;
const STATEMENT = 1;
const OPERANDS = 2;
const AFTER_CAL = 3;

const nibl = StreamLanguage.define({
  name: 'nibl',
  startState: () => ({ at: START }),
  copyState: (state) => ({ at: state.at }),
  token(stream, state) {
    if (stream.sol()) state.at = START;
    if (stream.eatSpace()) return null;
    if (stream.peek() === ';') {
      stream.skipToEnd();
      return 'comment';
    }
    // A name runs on over "+" and "-": m+, dem- and x+1 are each one word.
    if (stream.match(/^[A-Za-z_][A-Za-z0-9_+-]*/)) {
      const word = stream.current().toLowerCase();
      if (state.at === START || state.at === STATEMENT) {
        const kind = STATEMENTS.get(word);
        if (kind) {
          state.at = word === 'cal' ? AFTER_CAL : OPERANDS;
          return kind;
        }
        if (state.at === START) {
          stream.eat(':');
          state.at = STATEMENT;
          return 'label';
        }
      }
      const after = state.at === AFTER_CAL && NAMES_AFTER_CAL.get(word);
      state.at = OPERANDS;
      if (after) return after;
      if (FUNCTIONS.has(word)) return 'nibbleFunction';
      return /^[a-f]$/.test(word) ? 'number' : 'name';
    }
    if (stream.match(/^[0-9][0-9A-Fa-f]*[hH]?/)) {
      state.at = OPERANDS;
      return 'number';
    }
    stream.next();
    return stream.current() === '$' ? 'location' : 'operator';
  },
  tokenTable: {
    mnemonic: tags.keyword,
    directive: tags.processingInstruction,
    subroutine: tags.function(tags.variableName),
    refused: tags.invalid,
    nibbleFunction: tags.standard(tags.variableName),
    label: tags.labelName,
    name: tags.variableName,
    number: tags.number,
    location: tags.atom,
    operator: tags.operator,
    comment: tags.lineComment,
  },
  languageData: { commentTokens: { line: ';' } },
});

// The colours are the style sheet's, so that both schemes meet the
// contrast they must.
const style = HighlightStyle.define([
  { tag: tags.keyword, class: 'tok-mnemonic' },
  { tag: tags.processingInstruction, class: 'tok-directive' },
  { tag: tags.function(tags.variableName), class: 'tok-subroutine' },
  { tag: tags.standard(tags.variableName), class: 'tok-function' },
  { tag: tags.invalid, class: 'tok-refused' },
  { tag: tags.labelName, class: 'tok-label' },
  { tag: tags.number, class: 'tok-number' },
  { tag: tags.atom, class: 'tok-number' },
  { tag: tags.lineComment, class: 'tok-comment' },
]);

export const niblLanguage = [nibl, syntaxHighlighting(style)];
