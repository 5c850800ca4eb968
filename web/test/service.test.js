// The language service through the browser module against the native
// library: on every sample source and on generated and mutated ones, the
// analysis and the answer to each question at many offsets must be the
// very JSON that build/nibl_service_json writes, which runs the same
// writer natively.
'use strict';
const assert = require('assert');
const fs = require('fs');
const path = require('path');
const { webDir, sampleSources, random, serviceTool: tool, nativeService } = require('./common');
const { generatedSource, mutatedSource, NAMES } = require('./sources');

const createNibl = require(path.join(webDir, 'nibl.js'));
const niblAssembler = require(path.join(webDir, 'assemble.js'));

const AT_OFFSET = ['hover', 'definition', 'references', 'highlights', 'prepareRename',
  'complete', 'signature'];
// A new name that is taken, one that is no name, and a fresh one.
const NEW_NAMES = ['renamed', 'start', '9x', 'ka', 'x+1', ''];

// The offsets worth asking at: every one in a short source, else each
// token's edges and a sample in between, and always the ends and past them.
function offsetsOf(bytes, next) {
  if (bytes.length <= 600) return Array.from({ length: bytes.length + 2 }, (_, i) => i);
  const set = new Set([0, 1, bytes.length - 1, bytes.length, bytes.length + 1, 0xffffffff]);
  for (let i = 0; i < bytes.length; i++) {
    const boundary = i === 0 || (bytes[i] <= 32) !== (bytes[i - 1] <= 32);
    if ((boundary && next() < 0.5) || next() < 0.02) set.add(i);
  }
  return [...set];
}

function questionsFor(bytes, next) {
  // The page's questions of a whole run: the findings with their fixes,
  // the provisional run while pass 1 fails, and the language's words.
  const questions = [['symbols', 0, ''], ['diagnostics', 0, ''], ['findings', 0, ''],
                     ['provisional', 0, ''], ['reference', 0, '']];
  for (const offset of offsetsOf(bytes, next)) {
    for (const q of AT_OFFSET) questions.push([q, offset, '']);
    if (next() < 0.3) questions.push(['rename', offset, NEW_NAMES[Math.floor(next() * NEW_NAMES.length)]]);
  }
  const end = bytes.length;
  const a = Math.floor(next() * (end + 1));
  const b = a + Math.floor(next() * (end - a + 1));
  questions.push(['format', 0, `8 spaces 0 ${end}`], ['format', 0, `4 tabs ${a} ${b}`],
                 ['format', 0, `3 spaces ${b} ${a}`], ['format', 0, '0 spaces 0 0'],
                 ['format', 0, 'nonsense'], ['nonsense', 3, '']);
  return questions;
}

async function main() {
  assert.ok(fs.existsSync(tool), `no ${tool}: build the native tree first`);
  const assembler = niblAssembler(await createNibl());
  const samples = sampleSources();
  const next = random(7031);
  const sources = samples.map((s) => ({ ...s }));
  for (let i = 0; i < 120; i++) {
    sources.push({ where: `generated source ${i}`, bytes: generatedSource(next),
                   name: NAMES[i % NAMES.length] });
    sources.push({ where: `mutated source ${i}`, bytes: mutatedSource(next, samples),
                   name: NAMES[(i + 5) % NAMES.length] });
  }
  sources.push({ where: 'UTF-8 and a broken sequence', name: 'ü.asm',
                 bytes: Buffer.from('; grüße 😀\nloop:\tjump loop ; ü\n\xff\tka\n', 'utf8') });

  let asked = 0;
  const kinds = { clean: 0, faulty: 0 };
  for (const source of sources) {
    const questions = questionsFor(source.bytes, next);
    const expected = nativeService(source.bytes, source.name, questions);
    assembler.assemble(source.bytes, source.name);
    const analysis = assembler.analysisJson();
    assert.strictEqual(analysis, expected.analysis, `${source.where}: the analysis differs`);
    const status = JSON.parse(analysis).status;
    // The diagnostics alone are the analysis's own.
    assert.strictEqual(JSON.stringify(JSON.parse(assembler.queryJson('diagnostics', 0, ''))),
                       JSON.stringify(JSON.parse(analysis).diagnostics), `${source.where}: diagnostics`);
    kinds[status === 0 ? 'clean' : 'faulty']++;
    questions.forEach(([q, offset, argument], i) => {
      const answer = assembler.queryJson(q, offset, argument);
      if (answer !== expected.answers[i]) {
        assert.fail(`${source.where}: ${q} at ${offset} (${JSON.stringify(argument)}):\n` +
                    `--- native\n${expected.answers[i]}\n--- web\n${answer}`);
      }
      JSON.parse(answer);
    });
    asked += questions.length;
  }
  assert.ok(kinds.clean > 20 && kinds.faulty > 20, JSON.stringify(kinds));
  console.log(`service: ${sources.length} sources (${kinds.clean} clean), ${asked} questions: ` +
              'the module answers as the native library does');
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
