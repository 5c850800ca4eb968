// Generated and mutated sources, shared by the module's tests: mostly well
// formed, so that pass 2 runs, with odd bytes, line ends and names mixed in.
'use strict';
const { Buffer } = require('buffer');

const MNEMONICS = ['ka', 'ao', 'ch', 'cy', 'am', 'ma', 'm+', 'm-', 'tia', 'aia',
  'tiy', 'aiy', 'cia', 'ciy', 'cal', 'jump', 'org', 'equ', 'dn', 'ds', 'end',
  'TIA', 'Jump', 'tai'];
const OPERANDS = ['0', '1', '5', '9', '15', '16', '-1', '-15', '-16', '0Fh',
  '5fh', '60h', '96', '97', '65535', '65536', '99999999999', 'ffh', 'c', 'a',
  '$', 'loop', 'start', 'Loop', 'x+1', 'm+', 'dspr', 'ends', 'inpt',
  'hinibble loop', 'lonibble $', '(1 + 2) * 3', '1 / 0', '7 % 0', '-(3)',
  'loop - 1', 'start + 2', '((((1))))', '1,2,3', '1, 2, 3, 4, 5, 6', ''];
const LABELS = ['loop', 'start', 'Loop', 'x+1', 'done', 'table', 'm+', 'ka'];
const FITTING = [
  ['ka', ['']], ['m+', ['']], ['tia', ['3', '-1', '15', 'c']], ['aiy', ['1', '-15']],
  ['cal', ['dspr', 'ends']], ['jump', ['loop', 'start', 'nowhere', '$', 'done']],
  ['dn', ['1, 2, 3', 'lonibble loop', 'hinibble done, 4, 5, 6, 7', 'table']],
  ['ds', ['2']], ['org', ['10h']]];
const ODD = ['\0', '\r', '\t', '\x80', 'ü', '\xff', ';', ':', ',', '"', '(', ')'];

function generatedSource(next) {
  const pick = (list) => list[Math.floor(next() * list.length)];
  const lines = [];
  const count = 1 + Math.floor(next() * 40);
  for (let i = 0; i < count; i++) {
    let line = '';
    if (next() < 0.3) line += pick(LABELS) + (next() < 0.8 ? i : '') + (next() < 0.7 ? ':' : '');
    line += next() < 0.8 ? '\t' : ' ';
    if (next() < 0.9) {
      // Mostly well formed, so that pass 2 runs; a jump or dn to a label
      // that may not exist fails there.
      const [mnemonic, operands] = pick(FITTING);
      line += mnemonic + ' ' + pick(operands);
    } else {
      if (next() < 0.9) line += pick(MNEMONICS);
      if (next() < 0.8) line += ' ' + pick(OPERANDS);
    }
    if (next() < 0.02) line += pick(ODD);
    if (next() < 0.2) line += '  ; note ' + pick(ODD);
    lines.push(line);
  }
  const ending = next() < 0.2 ? '\r\n' : '\n';
  let text = lines.join(ending);
  if (next() < 0.8) text += ending;
  return Buffer.from(text, 'latin1');
}

function mutatedSource(next, samples) {
  const base = samples[Math.floor(next() * samples.length)].bytes;
  let bytes = Array.from(base);
  const edits = 1 + Math.floor(next() * 4);
  for (let i = 0; i < edits && bytes.length > 0; i++) {
    const at = Math.floor(next() * bytes.length);
    const what = next();
    if (what < 0.3) {
      bytes.splice(at, 1 + Math.floor(next() * 8));
    } else if (what < 0.6) {
      bytes[at] = Math.floor(next() * 256);
    } else if (what < 0.8) {
      const piece = Buffer.from(OPERANDS[Math.floor(next() * OPERANDS.length)] + ' ');
      bytes.splice(at, 0, ...piece);
    } else if (what < 0.9) {
      bytes = bytes.slice(0, at);  // a source cut short
    } else {
      // A line copied elsewhere: a label defined twice, a full image.
      const start = bytes.lastIndexOf(10, at) + 1;
      let end = bytes.indexOf(10, at);
      if (end < 0) end = bytes.length;
      bytes.splice(Math.floor(next() * bytes.length), 0, ...bytes.slice(start, end + 1));
    }
  }
  return Buffer.from(bytes);
}

const NAMES = ['prog.asm', 'prog.v1.asm', 'noext', '.asm', 'dir.v2/prog',
  'work/test.asm', 'ü.asm', 'two words.asm'];

module.exports = { generatedSource, mutatedSource, NAMES };
