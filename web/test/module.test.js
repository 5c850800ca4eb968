// The module under node: every sample source, and some hundreds of
// generated and mutated ones, must give through the page's entry point
// exactly what the native program prints and writes. All of them go
// through one module instance, twice, so that state carried from one run
// to the next shows as a difference.
'use strict';
const assert = require('assert');
const fs = require('fs');
const path = require('path');
const { native, webDir, runNative, sampleSources, random, check } = require('./common');

const createNibl = require(path.join(webDir, 'nibl.js'));
const niblAssembler = require(path.join(webDir, 'assemble.js'));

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

async function main() {
  assert.ok(fs.existsSync(native), `no native program at ${native}`);
  const instance = await createNibl();
  const assembler = niblAssembler(instance);

  const samples = sampleSources();
  assert.ok(samples.length >= 6, 'the sample sources are missing');
  const sources = samples.map((s) => ({ ...s }));
  const next = random(20240611);
  for (let i = 0; i < 250; i++) {
    sources.push({ where: `generated source ${i}`, bytes: generatedSource(next),
                   name: NAMES[i % NAMES.length] });
  }
  for (let i = 0; i < 250; i++) {
    sources.push({ where: `mutated source ${i}`, bytes: mutatedSource(next, samples),
                   name: NAMES[(i + 3) % NAMES.length] });
  }
  // Larger than the page takes from its editor, and a label table that
  // grows far: the module's memory has to grow with them.
  const big = [];
  for (let i = 0; i < 60000; i++) big.push(`l${i}: equ ${i % 96} ; a constant of its own`);
  big.push('\tjump l95', '\tend', '');
  sources.push({ where: 'a source of 60000 labels', bytes: Buffer.from(big.join('\n')),
                 name: 'big.asm' });

  const expected = sources.map((s) => runNative(s.bytes, s.name));
  const kinds = { clean: 0, pass1: 0, pass2: 0 };
  sources.forEach((s, i) => {
    const run = check(assembler, s, expected[i]);
    if (run.status === 0) kinds.clean++;
    else if (run.errors.some((e) => e.pass === 1)) kinds.pass1++;
    else kinds.pass2++;
  });
  // The sources must reach every outcome, or the comparison proves little.
  assert.ok(kinds.clean > 50 && kinds.pass1 > 50 && kinds.pass2 > 10,
            `too few of some outcome: ${JSON.stringify(kinds)}`);
  // The same again in the other order, through the same instance.
  for (let i = sources.length - 1; i >= 0; i--) check(assembler, sources[i], expected[i]);

  const script = fs.readFileSync(path.join(webDir, 'nibl.js'), 'latin1');
  const wasm = Buffer.from(script.match(/base64,([A-Za-z0-9+/=]+)/)[1], 'base64');
  assert.ok(wasm.length < 100 * 1024, `the wasm has grown to ${wasm.length} bytes`);
  console.log(`module: ${sources.length} sources match the native program, twice ` +
              `(${kinds.clean} clean, ${kinds.pass1} failed in pass 1, ${kinds.pass2} in pass 2); ` +
              `wasm ${wasm.length} bytes, nibl.js ${script.length} bytes`);
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
