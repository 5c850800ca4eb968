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
const { generatedSource, mutatedSource, NAMES } = require('./sources');

const createNibl = require(path.join(webDir, 'nibl.js'));
const niblAssembler = require(path.join(webDir, 'assemble.js'));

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
  // With the language service, its passes built for speed, and reading
  // back, it is 169 KiB (without printf and scanf, which alone took 27 KB);
  // the page's first load, which the browser test measures, is what it
  // must fit, and this catches a jump.
  assert.ok(wasm.length < 176 * 1024, `the wasm has grown to ${wasm.length} bytes`);
  console.log(`module: ${sources.length} sources match the native program, twice ` +
              `(${kinds.clean} clean, ${kinds.pass1} failed in pass 1, ${kinds.pass2} in pass 2); ` +
              `wasm ${wasm.length} bytes, nibl.js ${script.length} bytes`);
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
