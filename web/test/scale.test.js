// The module under node on the largest and the most hostile sources that
// the page lets through, as the command line's hostile tests run them: each
// must give exactly what the native program prints and writes, on a module
// just started and on one that assembled the page's first example before,
// as the page's own module has. Sizes that wrap on wasm's 32-bit size type
// show only at this scale: past 139,845 labels the label table once wrote
// beyond its memory.
'use strict';
const assert = require('assert');
const fs = require('fs');
const path = require('path');
const { repo, native, webDir, runNative, random, check } = require('./common');

const createNibl = require(path.join(webDir, 'nibl.js'));
const niblAssembler = require(path.join(webDir, 'assemble.js'));

// The page's own limit, read from the page, so that the largest sources
// here stay the largest it assembles.
function pageLimit() {
  const app = fs.readFileSync(path.join(repo, 'web', 'src', 'limits.js'), 'utf8');
  const found = /const MAX_SOURCE = ([^;]+);/.exec(app);
  assert.ok(found, 'web/src/limits.js has no MAX_SOURCE');
  const limit = Function(`'use strict'; return (${found[1]});`)();
  assert.ok(Number.isInteger(limit) && limit > 0, `MAX_SOURCE is ${found[1]}`);
  return limit;
}
const LIMIT = pageLimit();

const START = 'abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ_';
const REST = START + '0123456789+-';
// Matched without regard to case, so no spelling of them is a label.
const MNEMONICS = new Set(['ka', 'ao', 'ch', 'cy', 'am', 'ma', 'm+', 'm-', 'tia',
  'aia', 'tiy', 'aiy', 'cia', 'ciy', 'cal', 'jump', 'org', 'equ', 'dn', 'ds', 'end']);

// Every label name, the shortest first: the single letters a to f are
// numbers, and a mnemonic at the start of a line is no label.
function* shortestNames() {
  for (let length = 1; ; length++) {
    const digits = new Array(length).fill(0);
    for (;;) {
      let name = START[digits[0]];
      for (let k = 1; k < length; k++) name += REST[digits[k]];
      if (!(length === 1 && /[a-f]/i.test(name)) && !MNEMONICS.has(name.toLowerCase())) {
        yield name;
      }
      let k = length - 1;
      for (; k >= 0; k--) {
        if (++digits[k] < (k === 0 ? START : REST).length) break;
        digits[k] = 0;
      }
      if (k < 0) break;
    }
  }
}

// As many labels alone on their lines as the page's limit holds. A line
// costs its name and a line feed, so taking the names shortest first gives
// the most: under 1 MiB that is 41 of one letter (53 name starts less the
// 12 that are numbers), 3,409 of two (53 x 65 less 36 spellings of the
// two-letter mnemonics), all 223,845 of three (53 x 65 x 65 less 80
// spellings) and 28,577 of four, 255,872 labels in 1,048,574 bytes; a
// 28,578th four-letter label would need 3 bytes more.
function labelsToLimit() {
  const lines = [];
  let size = 0;
  for (const name of shortestNames()) {
    if (size + name.length + 1 > LIMIT) break;
    lines.push(name);
    size += name.length + 1;
  }
  return lines.join('\n') + '\n';
}

// `count` distinct four-letter labels alone on their lines, as in the
// report of the wrap; a first letter past j keeps them clear of jump.
function fourLetterLabels(count) {
  const lines = [];
  for (let i = 0; i < count; i++) {
    let name = String.fromCharCode(0x6b + i % 16);
    for (let k = 1, n = Math.floor(i / 16); k < 4; k++, n = Math.floor(n / 26)) {
      name += String.fromCharCode(0x61 + n % 26);
    }
    lines.push(name);
  }
  return lines.join('\n') + '\nka\n';
}

function randomBytes(seed, length) {
  const next = random(seed);
  const bytes = Buffer.alloc(length);
  for (let i = 0; i < length; i++) bytes[i] = Math.floor(next() * 256);
  return bytes;
}

// Bytes that look like source get further into the parsers than noise.
const PIECES = ['ka', 'tia', 'jump', 'dn', 'org', 'equ', 'ds', 'end', 'cal', 'dspr',
  'x', 'y1', '5', '0ffh', '$', '(', ')', '+', '-', '*', '/', '%', ',', ':', ';', ' ',
  '\n', 'hinibble', 'lonibble', '65535', '99999', 'a'];
function randomTokens(seed, length) {
  const next = random(seed);
  let text = '';
  for (;;) {
    const piece = PIECES[Math.floor(next() * PIECES.length)] + (next() < 1 / 3 ? ' ' : '');
    if (text.length + piece.length > length) return text;
    text += piece;
  }
}

const nested = (open, inner, close, depth) => open.repeat(depth) + inner + close.repeat(depth);
const EVERY_BYTE = Buffer.from(Array.from({ length: 256 }, (_, c) => c));
const LONG_NAME = 'n'.repeat(LIMIT - 81);

// `status` is what the native program must end with, so that each source
// does what it is here for. A source is a string of single bytes or a
// Buffer, made only when its case runs.
const CASES = [
  // Label tables far past the size that wrapped.
  { what: 'the most labels under the page\'s limit', status: 0, source: labelsToLimit },
  { what: '139,845 four-letter labels', status: 0, source: () => fourLetterLabels(139845) },
  { what: '150,000 four-letter labels', status: 0, source: () => fourLetterLabels(150000) },
  { what: '200,000 four-letter labels', status: 0, source: () => fourLetterLabels(200000) },
  // Lines of the page's limit: blanks, a name that keeps 79 characters,
  // a dn list, and a comment with no line feed after it.
  { what: 'a line of blanks to the limit', status: 0,
    source: () => 'ka' + ' '.repeat(LIMIT - 15) + '; the end\nao\n' },
  { what: 'a name to the limit, defined again by its first 79 characters', status: 1,
    source: () => LONG_NAME + '\n' + LONG_NAME.slice(0, 79) + '\n' },
  { what: 'a dn list to the limit', status: 1,
    source: () => 'dn ' + '1, '.repeat(Math.floor((LIMIT - 5) / 3)) + '1\n' },
  { what: 'a comment to the limit without a line feed', status: 0,
    source: () => '; ' + 'x'.repeat(LIMIT - 2) },
  // The evaluator allows 512 levels of nesting, counted alike for
  // parentheses, hinibble and lonibble.
  { what: '512 parentheses', status: 0, source: () => 'dn ' + nested('(', '1', ')', 512) + '\n' },
  { what: '513 parentheses', status: 1, source: () => 'dn ' + nested('(', '1', ')', 513) + '\n' },
  { what: '512 hinibble', status: 0, source: () => 'tia ' + 'hinibble '.repeat(512) + '255\n' },
  { what: '513 lonibble', status: 1, source: () => 'tia ' + 'lonibble '.repeat(513) + '255\n' },
  { what: '256 pairs of ( and lonibble, 512 levels', status: 0,
    source: () => 'jump ' + nested('(lonibble ', '7', ')', 256) + '\n' },
  { what: '256 pairs of ( and lonibble around (1), 513 levels', status: 1,
    source: () => 'jump ' + nested('(lonibble ', '(1)', ')', 256) + '\n' },
  { what: 'a million open parentheses', status: 1,
    source: () => 'ka\ndn ' + '('.repeat(1000000) + '\nao\n' },
  { what: '400,000 closed parentheses', status: 1,
    source: () => 'dn ' + nested('(', '1', ')', 400000) + '\n' },
  { what: '100,000 hinibble', status: 1, source: () => 'dn ' + 'hinibble '.repeat(100000) + '1\n' },
  { what: '300,000 minus signs', status: 1, source: () => 'tia ' + '-'.repeat(300000) + '1\n' },
  // Faulty lines by the ten thousand, found in pass 1 and in pass 2.
  { what: '100,000 faulty lines in pass 1', status: 1,
    source: () => 'x y\ntia 16\n'.repeat(50000) },
  { what: '30,000 faulty lines in pass 2', status: 1,
    source: () => 'org 0\n\tjump nowhere\n'.repeat(30000) },
  { what: 'random bytes to the limit', status: 1, source: () => randomBytes(1, LIMIT) },
  { what: 'random tokens to the limit', status: 1, source: () => randomTokens(11, LIMIT) },
  { what: 'every byte value', status: 1, source: () => EVERY_BYTE },
];

const NAME = 'prog.asm';

// The module's node glue hangs two listeners on the process for each
// instance, which would keep every instance's memory alive: they go with
// it.
async function withModule(use) {
  const events = ['uncaughtException', 'unhandledRejection'];
  const before = events.map((event) => process.listeners(event));
  try {
    return await use(niblAssembler(await createNibl()));
  } finally {
    events.forEach((event, i) => {
      for (const listener of process.listeners(event)) {
        if (!before[i].includes(listener)) process.removeListener(event, listener);
      }
    });
  }
}

async function main() {
  assert.ok(fs.existsSync(native), `no native program at ${native}`);
  const tourBytes = fs.readFileSync(path.join(repo, 'examples', 'tour.asm'));
  const tour = { where: 'the page\'s first example', bytes: tourBytes, name: 'tour.asm' };
  const tourExpected = runNative(tourBytes, tour.name);

  // Every run that differs is told, not only the first: which of them fail
  // shows what broke.
  const failures = [];
  let slowest = { ms: 0 };
  for (const c of CASES) {
    const made = c.source();
    const bytes = typeof made === 'string' ? Buffer.from(made, 'latin1') : made;
    assert.ok(bytes.length <= LIMIT, `${c.what}: ${bytes.length} bytes, past the page's limit`);
    const expected = runNative(bytes, NAME);
    assert.strictEqual(expected.status, c.status,
                       `${c.what}: the native program ends with ${expected.status}`);
    const start = Date.now();
    // A trap stops the module for good, so each instance runs on only
    // until its first failure; one names the run it stopped.
    let running;
    const run = (assembler, source, want) => {
      running = source.where;
      check(assembler, source, want);
    };
    const as = (how) => ({ where: `${c.what} ${how}`, bytes, name: NAME });
    const attempt = async (runs) => {
      try {
        await withModule(runs);
      } catch (error) {
        failures.push(error instanceof assert.AssertionError ? error.message
                                                             : `${running}: ${error}`);
      }
    };
    await attempt((assembler) => run(assembler, as('on a fresh module'), expected));
    await attempt((assembler) => {
      run(assembler, tour, tourExpected);
      run(assembler, as('after the first example'), expected);
      // As the page runs it again after an edit that changed nothing.
      run(assembler, as('again after itself'), expected);
    });
    const ms = Date.now() - start;
    if (ms > slowest.ms) slowest = { ms, what: c.what };
  }
  for (const failure of failures) console.error(`scale: ${failure.slice(0, 2000)}`);
  assert.strictEqual(failures.length, 0, `${failures.length} runs differ from the native program`);
  console.log(`scale: ${CASES.length} sources up to ${LIMIT} bytes match the native program, ` +
              `fresh and after the first example; the slowest, ${slowest.what}, ` +
              `took ${slowest.ms} ms for its three runs on two modules`);
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
