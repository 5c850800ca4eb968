// Reading back through the module under node: every sample's .dmp and
// .fxp, and some hundreds of images (random nibbles, runs of f, generated
// programs, every code at every address, the edges of the sweep), written
// as nibl writes them, in the other layouts the readers take, and
// damaged, must give through the page's entry point exactly the source
// that nibl-dis prints, or its message. Whatever is read back must
// assemble, through the module, to the files nibl writes for that image.
'use strict';
const assert = require('assert');
const fs = require('fs');
const path = require('path');
const { webDir, random, disProgram, runNativeDis, sampleImageFiles } = require('./common');
const { generatedSource } = require('./sources');

const createNibl = require(path.join(webDir, 'nibl.js'));
const niblAssembler = require(path.join(webDir, 'assemble.js'));

const SIZE = 96;
const NAMES = ['prog.fxp', 'old.dmp', 'handout', 'ü.fxp', 'two words.dmp', '.fxp',
  'tab\there.fxp', 'prog.v1.dmp'];
const text = (bytes) => Buffer.from(bytes).toString('latin1');

// An image as a source of dn items, one a line, which nibl assembles to
// the files it writes for that image.
function dnSource(image) {
  return Array.from(image, (n) => `\tdn\t${n}\n`).join('') + '\tend\n';
}

function filesOf(assembler, image) {
  const run = assembler.assemble(dnSource(image), 'image.asm');
  assert.strictEqual(run.status, 0, text(run.messages));
  return { dump: Buffer.from(run.dump), simulator: Buffer.from(run.simulator) };
}

function images(assembler, next) {
  const nibble = () => Math.floor(next() * 16);
  const list = [];
  const add = (where, cells) => list.push({ where, image: Uint8Array.from(cells) });
  add('all f', new Array(SIZE).fill(15));
  add('all 0', new Array(SIZE).fill(0));
  // Every code at every address, each time before other nibbles.
  for (let k = 0; k < 16; k++) add(`codes turned by ${k}`, Array.from({ length: SIZE }, (_, a) => (a + k) % 16));
  for (let k = 0; k < 16; k++) add(`codes by 7, from ${k}`, Array.from({ length: SIZE }, (_, a) => (7 * a + k) % 16));
  for (let i = 0; i < 150; i++) add(`random ${i}`, Array.from({ length: SIZE }, nibble));
  // Runs of f among the nibbles, and after them: ds and the end's fill.
  for (let i = 0; i < 80; i++) {
    const cells = [];
    let f = false;
    while (cells.length < SIZE) {
      if (next() < 0.2) f = !f;
      cells.push(f ? 15 : nibble());
    }
    if (next() < 0.5) cells.fill(15, Math.floor(next() * SIZE));
    add(`runs of f ${i}`, cells);
  }
  // Programs, as nibl assembles generated sources.
  let programs = 0;
  for (let i = 0; programs < 100 && i < 3000; i++) {
    const run = assembler.assemble(generatedSource(next), 'generated.asm');
    if (run.status !== 0) continue;
    add(`generated program ${i}`, run.image);
    programs++;
  }
  assert.strictEqual(programs, 100, 'too few generated sources assemble');
  // The edges of the sweep, the codes from the module's own reference.
  const reference = JSON.parse(assembler.queryJson('reference', 0, ''));
  const code = (name) => reference.instructions.find((r) => r.name === name).code;
  const jump = code('jump');
  const cal = code('cal');
  const refused = reference.subroutines.find((s) => s.refused).number;
  const edge = (where, at, nibbles) => {
    const cells = Array.from({ length: SIZE }, nibble);
    cells.splice(at, nibbles.length, ...nibbles);
    add(where, cells.slice(0, SIZE));
  };
  for (const at of [0x5c, 0x5d, 0x5e, 0x5f]) edge(`jump at ${at.toString(16)}h`, at, [jump, 0, 0]);
  edge('jump at 5fh alone', 0x5f, [jump]);
  edge('cal of the refused subroutine', 10, [cal, refused]);
  edge('cal at 5fh', 0x5f, [cal]);
  for (const high of [5, 6, 7, 15]) {
    edge(`jump to ${high.toString(16)}xh`, 4, [jump, high, nibble()]);
  }
  return list;
}

// The layouts the readers take besides nibl's own.
const VARIANTS = {
  dump: [
    ['as written', (s) => s],
    ['line feeds', (s) => s.replace(/\r\n/g, '\n')],
    ['no last line end', (s) => s.slice(0, -2)],
  ],
  simulator: [
    ['as written', (s) => s],
    ['line feeds', (s) => s.replace(/\r\n/g, '\n')],
    ['a byte-order mark', (s) => '\xef\xbb\xbf' + s],
    ['comments and tabs', (s) => s.replace(/\r\n {2}/g, '\n\t<!-- a cell -->\t')],
    ['another declaration', (s) => s.replace(/^<\?xml[^>]*>/, "<?xml version='1.0' encoding='utf-8' ?>")],
  ],
};

// What nibl-dis refuses, and damage that it may or may not.
const DAMAGE = [
  ['a DOCTYPE', (s) => s.replace('?>', '?>\r\n<!DOCTYPE ArrayOfString>')],
  ['an entity', (s) => s.replace('<string>', '<string>&nbsp;')],
  ['CDATA', (s) => s.replace('<string>0', '<string><![CDATA[0]]>')],
  ['a processing instruction', (s) => s.replace('\r\n', '\r\n<?nibl x?>')],
  ['a second root', (s) => s + '<ArrayOfString/>'],
  ['a string too many', (s) => s.replace('</string>', '</string><string>0</string>')],
  ['a digit that is no digit', (s) => s.replace(/(: [0-9a-f])*: ([0-9a-f])|<string>[0-9a-f]/, (m) => m.slice(0, -1) + 'g')],
  ['upper case in a dump', (s) => s.replace(/ [a-f]/, (m) => m.toUpperCase())],
  ['larger than the limit', (s) => s + ' '.repeat(64 * 1024)],
  ['cut short', (s) => s.slice(0, s.length >> 1)],
  ['empty', () => ''],
  ['UTF-16', (s) => '\xff\xfe' + s],
  ['a source', () => '\ttia\t5\n\tend\n'],
];

function mutate(next, s) {
  const bytes = Buffer.from(s, 'latin1');
  const at = Math.floor(next() * bytes.length);
  const what = next();
  if (what < 0.4) bytes[at] = Math.floor(next() * 256);
  else if (what < 0.7) return Buffer.concat([bytes.subarray(0, at), bytes.subarray(at + 1)]);
  else return Buffer.concat([bytes.subarray(0, at), Buffer.from([Math.floor(next() * 128)]), bytes.subarray(at)]);
  return bytes;
}

async function main() {
  assert.ok(fs.existsSync(disProgram), `no nibl-dis at ${disProgram}`);
  const instance = await createNibl();
  const assembler = niblAssembler(instance);
  const next = random(20250102);

  // Each case: {where, name, bytes, files}, `files` nibl's own files of
  // the image when the bytes are meant to be read back.
  const cases = [];
  const samples = sampleImageFiles();
  assert.ok(samples.length >= 14, 'the sample image files are missing');
  for (const s of samples) {
    const twin = (suffix) => fs.readFileSync(path.join(s.dir, s.name.replace(/\.\w+$/, suffix)));
    cases.push({ where: s.where, name: s.name, bytes: s.bytes,
                 files: { dump: twin('.dmp'), simulator: twin('.fxp') } });
  }
  const all = images(assembler, next);
  all.forEach(({ where, image }, i) => {
    const files = filesOf(assembler, image);
    for (const kind of ['dump', 'simulator']) {
      const variants = VARIANTS[kind];
      const [how, make] = variants[i % variants.length];
      const name = NAMES[(i + (kind === 'dump' ? 1 : 0)) % NAMES.length];
      cases.push({ where: `${where}, ${kind} file ${how}`, name, files,
                   bytes: Buffer.from(make(text(files[kind])), 'latin1') });
    }
  });
  for (let i = 0; i < 120; i++) {
    const { where, image } = all[Math.floor(next() * all.length)];
    const files = filesOf(assembler, image);
    const kind = next() < 0.5 ? 'dump' : 'simulator';
    const name = NAMES[i % NAMES.length];
    if (i < 2 * DAMAGE.length) {
      const [how, make] = DAMAGE[i % DAMAGE.length];
      cases.push({ where: `${where}, ${kind} file with ${how}`, name, files,
                   bytes: Buffer.from(make(text(files[kind])), 'latin1') });
    } else {
      cases.push({ where: `${where}, ${kind} file mutated`, name, files,
                   bytes: mutate(next, text(files[kind])) });
    }
  }

  const expected = cases.map((c) => runNativeDis(c.bytes, c.name));
  const outcomes = { read: 0, refused: 0, neither: 0 };
  // The run that the page's questions are asked of stays through a read.
  let lastRun = null;
  const check = (c, native, count) => {
    const where = `${c.where} as ${JSON.stringify(c.name)}`;
    const back = assembler.readBack(c.bytes, c.name);
    if (lastRun) {
      assert.strictEqual(assembler.queryJson('symbols', 0, ''), lastRun,
                         `${where}: reading back changed the last run`);
    }
    if (native.status !== 0) {
      assert.notStrictEqual(back.status, 0, `${where}: the module read back what nibl-dis refused`);
      // nibl-dis: NAME: MESSAGE
      const message = Buffer.concat([Buffer.from(`nibl-dis: ${c.name}: `), back.text, Buffer.from('\n')]);
      assert.strictEqual(text(message), text(native.messages), where);
      const neither = /^(Neither|Empty)/.test(text(back.text));
      assert.strictEqual(back.status, neither ? 2 : 1, `${where}: the kind of refusal`);
      if (count) outcomes[neither ? 'neither' : 'refused']++;
      return;
    }
    assert.strictEqual(back.status, 0, `${where}: ${text(back.text)}`);
    assert.ok(Buffer.from(back.text).equals(native.source),
              `${where}: the source differs\n--- nibl-dis\n${text(native.source)}--- module\n${text(back.text)}`);
    if (count) outcomes.read++;
    // The round trip, through the module.
    const run = assembler.assemble(back.text, 'back.asm');
    assert.strictEqual(run.status, 0, `${where}: ${text(run.messages)}`);
    assert.strictEqual(text(run.messages), '', where);
    assert.ok(Buffer.from(run.dump).equals(c.files.dump), `${where}: the dump file differs`);
    assert.ok(Buffer.from(run.simulator).equals(c.files.simulator), `${where}: the simulator file differs`);
    lastRun = assembler.queryJson('symbols', 0, '');
  };
  cases.forEach((c, i) => check(c, expected[i], true));
  // Every outcome, or the comparison proves little.
  assert.ok(outcomes.read > 700 && outcomes.refused > 80 && outcomes.neither > 2,
            `too few of some outcome: ${JSON.stringify(outcomes)}`);
  // The same again in the other order, through the same instance.
  for (let i = cases.length - 1; i >= 0; i--) check(cases[i], expected[i], false);
  console.log(`read back: ${cases.length} files give what nibl-dis prints, twice ` +
              `(${outcomes.read} read back and assembled to the same files, ` +
              `${outcomes.refused} refused, ${outcomes.neither} neither kind)`);
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
