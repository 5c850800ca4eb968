// What the web tests need: where the built things are, the native program
// run on a source as a user would run it, in a directory of its own, and a
// module's run compared with it.
'use strict';
const assert = require('assert');
const fs = require('fs');
const os = require('os');
const path = require('path');
const { spawnSync } = require('child_process');

const repo = path.resolve(__dirname, '..', '..');
const native = path.resolve(process.env.NIBL || path.join(repo, 'build', 'nibl'));
const webDir = path.resolve(process.env.NIBL_WEB_DIR ||
                            path.join(repo, 'build-web', 'web'));

// The base name as the command line forms it: the last component's
// extension, from a dot at its index 1 or later, goes.
function baseName(name) {
  const component = name.lastIndexOf('/') + 1;
  const dot = name.lastIndexOf('.');
  return dot > component ? name.slice(0, dot) : name;
}

// `nibl -ds NAME` on the bytes, in a fresh directory; its listing,
// messages, status and the two files it wrote, or null for a file it did
// not write.
function runNative(bytes, name) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'nibl-web-'));
  try {
    const file = path.join(dir, name);
    fs.mkdirSync(path.dirname(file), { recursive: true });
    fs.writeFileSync(file, bytes);
    const run = spawnSync(native, ['-ds', name], { cwd: dir, maxBuffer: 1 << 28 });
    if (run.error) throw run.error;
    const read = (suffix) => {
      const out = path.join(dir, baseName(name) + suffix);
      return fs.existsSync(out) ? fs.readFileSync(out) : null;
    };
    return {
      status: run.status,
      listing: run.stdout,
      messages: run.stderr,
      dump: read('.dmp'),
      simulator: read('.fxp'),
    };
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

// nibl-dis, built beside nibl.
const disProgram = path.resolve(process.env.NIBL_DIS ||
                                path.join(path.dirname(native), 'dis', 'nibl-dis'));

// `nibl-dis NAME` on the bytes, in a fresh directory: its status, the
// source it printed and its message.
function runNativeDis(bytes, name) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'nibl-dis-'));
  try {
    fs.writeFileSync(path.join(dir, name), bytes);
    const run = spawnSync(disProgram, [name], { cwd: dir });
    if (run.error) throw run.error;
    return { status: run.status, source: run.stdout, messages: run.stderr };
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

// The image files nibl wrote for the samples: examples/expected and
// tests/golden/expected, with their names and directories.
function sampleImageFiles() {
  const list = [];
  for (const dir of ['examples/expected', 'tests/golden/expected']) {
    for (const name of fs.readdirSync(path.join(repo, dir)).sort()) {
      if (/\.(dmp|fxp)$/.test(name)) {
        list.push({ name, dir: path.join(repo, dir), where: `${dir}/${name}`,
                    bytes: fs.readFileSync(path.join(repo, dir, name)) });
      }
    }
  }
  return list;
}

// A small deterministic generator, so that a failure can be run again.
function random(seed) {
  return () => {
    seed = (seed + 0x6d2b79f5) | 0;
    let t = Math.imul(seed ^ (seed >>> 15), 1 | seed);
    t = (t + Math.imul(t ^ (t >>> 7), 61 | t)) ^ t;
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

// Where two texts part, shown whole while they are short, and around the
// first differing byte once they are megabytes long.
function difference(web, native) {
  if (web.length + native.length < 4096) {
    return `--- native\n${native.toString('latin1')}\n--- web\n${web.toString('latin1')}`;
  }
  let at = 0;
  while (at < web.length && at < native.length && web[at] === native[at]) at++;
  const line = native.subarray(0, at).filter((b) => b === 10).length + 1;
  const around = (b) => JSON.stringify(b.subarray(Math.max(0, at - 80), at + 80).toString('latin1'));
  return `${native.length} bytes native, ${web.length} web; from byte ${at} (line ${line}):\n` +
         `--- native\n${around(native)}\n--- web\n${around(web)}`;
}

// One run of the module on `source` ({bytes, name, where}) against the
// native program's `expected`; the run, or an assertion that says what
// differs.
function check(assembler, source, expected) {
  const run = assembler.assemble(source.bytes, source.name);
  const where = `${source.where} as ${source.name}`;
  const same = (a, b, what) => {
    const web = Buffer.from(a);
    const native = Buffer.from(b);
    assert.ok(web.equals(native), `${where}: ${what}: ${difference(web, native)}`);
  };
  // The messages first: they tell most about a run gone wrong.
  same(run.messages, expected.messages, 'the messages differ');
  assert.strictEqual(run.status, expected.status, `${where}: status`);
  same(run.listing, expected.listing, 'the listing differs');
  same(run.dump, expected.dump || Buffer.alloc(0), 'the dump file differs');
  same(run.simulator, expected.simulator || Buffer.alloc(0), 'the simulator file differs');
  assert.strictEqual(Buffer.from(run.baseName).toString(), baseName(source.name));
  // Both files after a clean run, neither after a failed one.
  assert.strictEqual(expected.dump !== null, run.status === 0, `${where}: dump file`);
  assert.strictEqual(expected.simulator !== null, run.status === 0, `${where}: simulator file`);
  // Every message line but a final one belongs to one line error.
  const lines = Buffer.from(run.messages).toString('latin1').split('\n').filter((l) => l);
  assert.ok(run.errors.length === lines.length || run.errors.length === lines.length - 1,
            `${where}: ${run.errors.length} errors for ${lines.length} message lines`);
  run.errors.forEach((e, i) => {
    assert.ok(lines[i].includes(`: Line ${e.line}: ${assembler.errorMessage(e.code)}.`),
              `${where}: error ${i} is not its message line`);
  });
  // Pass 2's listed lines make up the whole listing.
  if (run.errors.every((e) => e.pass === 2)) {
    const listed = run.listed.reduce((n, l) => n + 1 + Math.max(0, Math.ceil((l.count - 4) / 4)), 0);
    const listingLines = Buffer.from(run.listing).toString('latin1').split('\n').length - 1;
    assert.strictEqual(listed, listingLines, `${where}: listed lines`);
  }
  return run;
}

// The examples and the golden sources, with their file names.
function sampleSources() {
  const list = [];
  for (const dir of ['examples', 'tests/golden', 'fuzz/corpus', 'fuzz/regressions']) {
    const full = path.join(repo, dir);
    if (!fs.existsSync(full)) continue;
    for (const name of fs.readdirSync(full).sort()) {
      if (name.endsWith('.asm')) {
        list.push({ name, where: `${dir}/${name}`,
                    bytes: fs.readFileSync(path.join(full, name)) });
      }
    }
  }
  return list;
}

// The native language service's JSON (web/service_dump.cc): the analysis
// and the answer to each [question, offset, argument], as text.
const serviceTool = path.resolve(process.env.NIBL_SERVICE_JSON ||
                                 path.join(path.dirname(native), 'nibl_service_json'));
function nativeService(bytes, name, questions) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'nibl-service-'));
  const file = path.join(dir, 'source');
  fs.writeFileSync(file, bytes);
  const decoder = new TextDecoder();
  let analysis = null;
  const answers = [];
  try {
    // In batches small enough for a command line.
    for (let i = 0; i < questions.length || analysis === null; i += 400) {
      const batch = questions.slice(i, i + 400);
      const run = spawnSync(serviceTool, [file, name, ...batch.flat().map(String)],
                            { maxBuffer: 1 << 30 });
      if (run.error) throw run.error;
      assert.strictEqual(run.status, 0, `nibl_service_json: ${run.stderr}`);
      const lines = decoder.decode(run.stdout).split('\n');
      assert.strictEqual(lines.pop(), '');
      assert.strictEqual(lines.length, batch.length + 1);
      analysis = lines[0];
      answers.push(...lines.slice(1));
    }
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
  return { analysis, answers };
}

// A text with the service's edits made, their spans in bytes of its UTF-8.
function applyEdits(bytes, edits) {
  let out = Buffer.from(bytes);
  for (const edit of [...edits].sort((a, b) => b.span[0] - a.span[0])) {
    out = Buffer.concat([out.subarray(0, edit.span[0]), Buffer.from(edit.text),
                         out.subarray(edit.span[1])]);
  }
  return out;
}

module.exports = { repo, native, webDir, baseName, runNative, sampleSources, random, check,
                   serviceTool, nativeService, applyEdits, disProgram, runNativeDis,
                   sampleImageFiles };
