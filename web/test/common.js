// What both web tests need: where the built things are, and the native
// program run on a source as a user would run it, in a directory of its own.
'use strict';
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

module.exports = { repo, native, webDir, baseName, runNative, sampleSources };
