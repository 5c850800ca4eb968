'use strict';
// A client of the Language Server Protocol, at message level: it starts
// nibl-lsp, asks it everything an editor asks, and compares what the
// server says about a document with what the nibl program itself prints
// for the same bytes.
//
//   node client_test.js --server PATH --nibl PATH [--emulator PATH] --source-dir DIR
//
// With --emulator (Wine), both programs run under it.
const test = require('node:test');
const assert = require('node:assert/strict');
const cp = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const url = require('node:url');
const rpc = require('vscode-languageserver-protocol/node');

const options = {};
for (let i = 2; i + 1 < process.argv.length; i += 2) {
  options[process.argv[i].replace(/^--/, '')] = process.argv[i + 1];
}
for (const required of ['server', 'nibl', 'source-dir']) {
  if (!options[required]) {
    console.error(`client_test.js: --${required} is missing`);
    process.exit(2);
  }
}
for (const name of ['server', 'nibl', 'source-dir']) options[name] = path.resolve(options[name]);
const sourceDir = options['source-dir'];
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'nibl-lsp-'));
process.on('exit', () => fs.rmSync(work, { recursive: true, force: true }));

// A test that fails midway leaves its servers running: they are ended so
// that the run ends.
const children = [];
test.after(() => {
  for (const child of children) if (child.exitCode === null) child.kill();
});

function command(program, args) {
  return options.emulator ? [options.emulator, [program, ...args]] : [program, args];
}

// The nibl program on a file in its own directory, as `nibl NAME` there.
function runNibl(file) {
  const [program, args] = command(options.nibl, [path.basename(file)]);
  const run = cp.spawnSync(program, args, { cwd: path.dirname(file), encoding: 'utf8' });
  if (run.error) throw run.error;
  const lines = (s) => s.replace(/\r\n/g, '\n').split('\n').filter((l) => l !== '');
  const messages = lines(run.stderr);
  // "nibl: FILE: Line N: Message.": the editor shows the place, the
  // diagnostic the message.
  const placed = messages.map((m) => /^nibl: .*?: Line (\d+): (.*)$/.exec(m));
  return {
    status: run.status,
    messages,
    errors: placed.map((m, i) => (m ? m[2] : messages[i])),
    lines: placed.map((m) => (m ? Number(m[1]) : 0)),
    listing: lines(run.stdout),
  };
}

// The protocol's lines: LF, CR LF and a lone CR end them.
function lineStarts(text) {
  const starts = [0];
  for (let i = 0; i < text.length; ++i) {
    if (text[i] === '\n' || (text[i] === '\r' && text[i + 1] !== '\n')) starts.push(i + 1);
  }
  return starts;
}

// A position in UTF-16 code units, as JavaScript strings count.
function offsetOf(text, position) {
  return lineStarts(text)[position.line] + position.character;
}

function applyEdits(text, edits) {
  const sorted = edits
    .map((e) => [offsetOf(text, e.range.start), offsetOf(text, e.range.end), e.newText])
    .sort((a, b) => b[0] - a[0]);
  for (const [start, end, newText] of sorted) {
    text = text.slice(0, start) + newText + text.slice(end);
  }
  return text;
}

class Client {
  static async start(capabilities) {
    const client = new Client();
    const [program, args] = command(options.server, []);
    client.child = cp.spawn(program, args, { stdio: ['pipe', 'pipe', 'pipe'] });
    children.push(client.child);
    client.stderr = '';
    client.child.stderr.on('data', (d) => { client.stderr += d; });
    client.exited = new Promise((resolve) => client.child.on('exit', (code) => resolve(code)));
    client.connection = rpc.createProtocolConnection(
      new rpc.StreamMessageReader(client.child.stdout),
      new rpc.StreamMessageWriter(client.child.stdin));
    client.published = new Map();
    client.waiting = [];
    client.logs = [];
    client.connection.onNotification('textDocument/publishDiagnostics', (params) => {
      client.published.set(params.uri, params);
      client.waiting = client.waiting.filter((w) => !w(params));
    });
    client.connection.onNotification('window/logMessage', (params) => client.logs.push(params));
    client.connection.listen();
    client.init = await client.connection.sendRequest('initialize', {
      processId: process.pid, rootUri: null, capabilities,
    });
    client.connection.sendNotification('initialized', {});
    client.versions = new Map();
    return client;
  }

  request(method, params) { return this.connection.sendRequest(method, params); }

  // The diagnostics of the document's version, once published.
  diagnostics(uri) {
    const version = this.versions.get(uri);
    const seen = this.published.get(uri);
    if (seen && seen.version === version) return Promise.resolve(seen.diagnostics);
    return new Promise((resolve) => {
      this.waiting.push((p) => {
        if (p.uri !== uri || p.version !== version) return false;
        resolve(p.diagnostics);
        return true;
      });
    });
  }

  open(file, text) {
    const uri = url.pathToFileURL(file).href;
    this.versions.set(uri, 1);
    this.connection.sendNotification('textDocument/didOpen', {
      textDocument: { uri, languageId: 'nibl', version: 1, text },
    });
    return uri;
  }

  change(uri, contentChanges) {
    const version = this.versions.get(uri) + 1;
    this.versions.set(uri, version);
    this.connection.sendNotification('textDocument/didChange', {
      textDocument: { uri, version }, contentChanges,
    });
  }

  async stop() {
    await this.request('shutdown', null);
    this.connection.sendNotification('exit');
    const code = await this.exited;
    this.connection.dispose();
    assert.equal(code, 0, `nibl-lsp ended with status ${code}: ${this.stderr}`);
  }
}

const fullCapabilities = {
  general: { positionEncodings: ['utf-16'] },
  textDocument: {
    hover: { contentFormat: ['markdown', 'plaintext'] },
    completion: { completionItem: { documentationFormat: ['markdown'] } },
    documentSymbol: { hierarchicalDocumentSymbolSupport: true },
    rename: { prepareSupport: true },
    semanticTokens: { requests: { full: true, range: true }, tokenTypes: [], tokenModifiers: [], formats: ['relative'] },
    inlayHint: {},
    publishDiagnostics: { tagSupport: { valueSet: [1, 2] }, versionSupport: true },
  },
  workspace: { workspaceEdit: { documentChanges: false } },
};

// The sources: every example and the faulty ones, each as written and
// with CR LF line ends, copied where nibl may run on them.
function sources() {
  const files = [];
  const add = (from, name) => {
    const text = fs.readFileSync(from, 'latin1');
    if (/[^\x00-\x7f]/.test(text)) return;  // the comparisons below are ASCII
    const lf = path.join(work, 'lf', name);
    const crlf = path.join(work, 'crlf', name);
    fs.mkdirSync(path.dirname(lf), { recursive: true });
    fs.mkdirSync(path.dirname(crlf), { recursive: true });
    fs.writeFileSync(lf, text, 'latin1');
    fs.writeFileSync(crlf, text.replace(/\r?\n/g, '\r\n'), 'latin1');
    files.push(lf, crlf);
  };
  for (const name of fs.readdirSync(path.join(sourceDir, 'examples')).sort()) {
    if (name.endsWith('.asm')) add(path.join(sourceDir, 'examples', name), name);
  }
  add(path.join(sourceDir, 'tests/golden/faulty.asm'), 'golden-faulty.asm');
  add(path.join(sourceDir, 'editors/tests/faulty.asm'), 'faulty.asm');
  add(path.join(sourceDir, 'editors/tests/late.asm'), 'late.asm');
  add(path.join(sourceDir, 'editors/tests/my prog.asm'), 'my prog.asm');
  return files;
}

// What the listing shows for each source line that stores nibbles: its
// address and nibbles, continuation lines joined. Only for sources that
// assembled, whose listing has a line for each source line.
function listedHints(listing) {
  const hints = [];
  for (const line of listing) {
    if (line.length <= 11) {  // a continuation line: "   5 "
      hints[hints.length - 1] += ' ' + line.trim();
    } else {
      hints.push(line.slice(0, 12).trimEnd());
    }
  }
  return hints.map((h) => (/^[0-9a-f]{2}:/.test(h) ? h : ''));
}

function decodeTokens(data, legend) {
  const tokens = [];
  let line = 0, character = 0;
  for (let i = 0; i < data.length; i += 5) {
    line += data[i];
    character = data[i] === 0 ? character + data[i + 1] : data[i + 1];
    const modifiers = legend.tokenModifiers.filter((_, bit) => data[i + 4] & (1 << bit));
    tokens.push({ line, character, length: data[i + 2], type: legend.tokenTypes[data[i + 3]], modifiers });
  }
  return tokens;
}

function textAt(text, token) {
  const start = lineStarts(text)[token.line] + token.character;
  return text.slice(start, start + token.length);
}

test('diagnostics, hints and tokens agree with the nibl program', async () => {
  const client = await Client.start(fullCapabilities);
  assert.equal(client.init.capabilities.positionEncoding, 'utf-16');
  assert.equal(client.init.capabilities.codeLensProvider, undefined);
  const legend = client.init.capabilities.semanticTokensProvider.legend;
  let compared = 0;
  for (const file of sources()) {
    const text = fs.readFileSync(file, 'latin1');
    const uri = client.open(file, text);
    const diagnostics = await client.diagnostics(uri);
    const native = runNibl(file);
    const errors = diagnostics.filter((d) => d.severity === 1);
    // nibl's own message first, then the explanation.
    assert.deepEqual(errors.map((d) => d.message.split('\n')[0]), native.errors, file);
    errors.forEach((d, i) => {
      assert.ok(d.message.split('\n')[1].length > 10, `no explanation: ${d.message}`);
      assert.equal(d.source, 'nibl');
      assert.match(d.code, /^[a-z]+(-[a-z]+)*$/);
      assert.equal(d.range.start.line, native.lines[i] - 1, d.message);
    });
    for (const d of diagnostics.filter((d) => d.severity === 4)) {
      assert.deepEqual(d.tags, [1]);
    }
    const lines = lineStarts(text).length;
    const hints = await client.request('textDocument/inlayHint', {
      textDocument: { uri },
      range: { start: { line: 0, character: 0 }, end: { line: lines, character: 0 } },
    });
    if (native.status === 0) {
      const expected = listedHints(native.listing);
      const got = new Array(expected.length).fill('');
      for (const hint of hints) got[hint.position.line] = hint.label;
      assert.deepEqual(got, expected, file);
      compared += 1;
    }
    // Every token's text is in the document where the token says, a
    // label's definition among the symbols.
    const full = await client.request('textDocument/semanticTokens/full', { textDocument: { uri } });
    const tokens = decodeTokens(full.data, legend);
    const symbols = await client.request('textDocument/documentSymbol', { textDocument: { uri } });
    const names = new Set(symbols.map((s) => s.name));
    for (const token of tokens) {
      const word = textAt(text, token);
      assert.equal(word.length, token.length);
      if (token.type === 'comment') assert.equal(word[0], ';');
      if (token.type === 'number') assert.match(word, /^[0-9a-fA-F]/);
      if (token.modifiers.includes('declaration') && native.status === 0) {
        assert.ok(names.has(word), `${word} is no symbol`);
      }
    }
    // A range gives the same tokens as the whole, within it.
    const from = Math.floor(lines / 3), to = Math.floor((2 * lines) / 3);
    const ranged = await client.request('textDocument/semanticTokens/range', {
      textDocument: { uri },
      range: { start: { line: from, character: 0 }, end: { line: to, character: 0 } },
    });
    assert.deepEqual(decodeTokens(ranged.data, legend),
      tokens.filter((t) => t.line >= from && t.line < to), file);
  }
  assert.ok(compared >= 4, `only ${compared} sources assembled`);
  await client.stop();
});

test('navigation, rename, symbols, completion, signature and hover', async () => {
  const client = await Client.start(fullCapabilities);
  const file = path.join(work, 'nav', 'count.asm');
  fs.mkdirSync(path.dirname(file), { recursive: true });
  const text = [
    '; count.asm - a first program',
    'start:  equ     3               ; a constant',
    '        tia     start',
    'loop:   cal     dspr',
    '        aia     -1',
    '        jump    loop',
    'table:  dn      1, 2, 3, 4, 5',
    '        end', ''].join('\n');
  fs.writeFileSync(file, text);
  const uri = client.open(file, text);
  await client.diagnostics(uri);
  const at = (line, character) => ({ textDocument: { uri }, position: { line, character } });

  const hover = await client.request('textDocument/hover', at(5, 10));
  assert.equal(hover.contents.kind, 'markdown');
  assert.match(hover.contents.value, /jump/);
  assert.match(hover.contents.value, /```/);  // the nibbles, as a block
  assert.equal(await client.request('textDocument/hover', at(0, 3)), null);

  const definition = await client.request('textDocument/definition', at(5, 18));
  assert.deepEqual(definition.range, { start: { line: 3, character: 0 }, end: { line: 3, character: 4 } });
  const references = await client.request('textDocument/references',
    { ...at(3, 2), context: { includeDeclaration: true } });
  assert.deepEqual(references.map((r) => r.range.start.line), [3, 5]);
  const highlights = await client.request('textDocument/documentHighlight', at(5, 18));
  assert.deepEqual(highlights.map((h) => [h.range.start.line, h.kind]), [[3, 3], [5, 2]]);

  const prepared = await client.request('textDocument/prepareRename', at(5, 18));
  assert.equal(prepared.placeholder, 'loop');
  await assert.rejects(client.request('textDocument/prepareRename', at(3, 9)),
    (e) => e.code === -32803 && e.message.length > 0);
  for (const bad of ['start', 'tia', '1abc', 'a b']) {
    await assert.rejects(client.request('textDocument/rename', { ...at(5, 18), newName: bad }),
      (e) => e.code === -32803 && e.message.includes('`'), bad);
  }
  const edit = await client.request('textDocument/rename', { ...at(5, 18), newName: 'again' });
  const renamed = applyEdits(text, edit.changes[uri]);
  assert.match(renamed, /^again:/m);
  assert.match(renamed, /jump    again/);
  // The renamed program assembles to the same listing's nibbles.
  const renamedFile = path.join(work, 'nav', 'renamed.asm');
  fs.writeFileSync(renamedFile, renamed);
  assert.deepEqual(runNibl(renamedFile).listing.map((l) => l.slice(0, 12)),
    runNibl(file).listing.map((l) => l.slice(0, 12)));

  const symbols = await client.request('textDocument/documentSymbol', { textDocument: { uri } });
  assert.deepEqual(symbols.map((s) => s.name), ['start', 'loop', 'table']);
  assert.ok(symbols.every((s) => s.detail.length > 0));

  const labels = async (line, character) =>
    (await client.request('textDocument/completion', at(line, character))).items.map((i) => i.label);
  const atStart = await labels(4, 8);
  assert.ok(atStart.includes('tia') && atStart.includes('org') && atStart.includes('dn'));
  const afterCal = await labels(3, 16);
  assert.ok(afterCal.includes('dspr'));
  assert.ok(!afterCal.includes('tia'));
  const inOperand = await labels(5, 16);
  assert.ok(inOperand.includes('loop') && inOperand.includes('table') && inOperand.includes('hinibble'));

  const signature = await client.request('textDocument/signatureHelp', at(2, 17));
  assert.equal(signature.signatures[0].label, 'tia n');
  assert.equal(signature.activeParameter, 0);

  await assert.rejects(client.request('nibl/none', {}), (e) => e.code === -32601);
  await assert.rejects(client.request('textDocument/hover', at(50, 0)), (e) => e.code === -32602);
  await client.stop();
});

test('incremental changes at UTF-16 positions in a line with a non-ASCII comment', async () => {
  const client = await Client.start(fullCapabilities);
  const file = path.join(work, 'utf16', 'accents.asm');
  fs.mkdirSync(path.dirname(file), { recursive: true });
  let text = 'start:  equ     3\r\n        tia     start           ; été 😀 fin\r\nloop:   jump    loop\r\n';
  const uri = client.open(file, text);
  await client.diagnostics(uri);
  // Each change is made here on the JavaScript string, which counts UTF-16
  // code units as the protocol does, and sent; then the server's
  // diagnostics must be what nibl prints for the bytes of that string.
  const check = async (changes) => {
    for (const c of changes) text = c.range ? applyEdits(text, [{ range: c.range, newText: c.text }]) : c.text;
    client.change(uri, changes);
    const diagnostics = await client.diagnostics(uri);
    fs.writeFileSync(file, text);
    const native = runNibl(file);
    assert.deepEqual(diagnostics.filter((d) => d.severity === 1).map((d) => d.message.split('\n')[0]),
      native.errors, text);
    return diagnostics;
  };
  const line1 = text.split('\r\n')[1];
  const after = line1.indexOf('fin');  // past the smile's surrogate pair
  const range = (l1, c1, l2, c2) => ({ start: { line: l1, character: c1 }, end: { line: l2, character: c2 } });
  await check([{ range: range(1, after, 1, after + 3), text: 'end of it' }]);
  assert.ok(text.includes('😀 end of it\r\n'));
  // The operand becomes 16: an error on its token.
  let diagnostics = await check([{ range: range(1, 16, 1, 21), text: '16' }]);
  assert.deepEqual(diagnostics[0].range, range(1, 16, 1, 18));
  // Both in one notification, the second on what the first left.
  await check([
    { range: range(1, 16, 1, 18), text: '15' },
    { range: range(1, line1.indexOf('été'), 1, line1.indexOf('été') + 3), text: 'e\u0301t\u00e9' },
  ]);
  // The comment's token is as long as JavaScript counts it.
  const full = await client.request('textDocument/semanticTokens/full', { textDocument: { uri } });
  const comment = decodeTokens(full.data, client.init.capabilities.semanticTokensProvider.legend)
    .find((t) => t.type === 'comment');
  const line = text.split('\r\n')[1];
  assert.equal(comment.length, line.length - line.indexOf(';'));
  // A new line in the middle, and a whole-text change.
  await check([{ range: range(1, 0, 1, 0), text: '        tia     20\r\n' }]);
  await check([{ text: 'x: ka\nka\n        jump    x\n' }]);
  await client.stop();
});

test('UTF-8 positions when the client offers them', async () => {
  const client = await Client.start({ ...fullCapabilities, general: { positionEncodings: ['utf-8', 'utf-16'] } });
  assert.equal(client.init.capabilities.positionEncoding, 'utf-8');
  const file = path.join(work, 'utf8', 'bytes.asm');
  fs.mkdirSync(path.dirname(file), { recursive: true });
  const text = '; ça 😀\n        tia     16\n';
  const uri = client.open(file, text);
  const full = await client.request('textDocument/semanticTokens/full', { textDocument: { uri } });
  const comment = decodeTokens(full.data, client.init.capabilities.semanticTokensProvider.legend)[0];
  assert.equal(comment.length, Buffer.byteLength('; ça 😀'));
  // After the comment, in bytes: a change at byte 10 of line 0.
  client.change(uri, [{ range: { start: { line: 0, character: 10 }, end: { line: 0, character: 10 } }, text: '!' }]);
  const diagnostics = await client.diagnostics(uri);
  assert.equal(diagnostics[0].range.start.line, 1);
  const comment2 = decodeTokens((await client.request('textDocument/semanticTokens/full', { textDocument: { uri } })).data,
    client.init.capabilities.semanticTokensProvider.legend)[0];
  assert.equal(comment2.length, Buffer.byteLength('; ça 😀!'));
  await client.stop();
});

test('formatting keeps what assembles, with the client\'s tabs', async () => {
  const client = await Client.start(fullCapabilities);
  for (const file of sources()) {
    const text = fs.readFileSync(file, 'latin1');
    const uri = client.open(file, text);
    const native = runNibl(file);
    for (const [tabSize, insertSpaces] of [[8, true], [4, false]]) {
      const edits = await client.request('textDocument/formatting',
        { textDocument: { uri }, options: { tabSize, insertSpaces } });
      const formatted = applyEdits(text, edits);
      if (insertSpaces) assert.ok(!edits.some((e) => e.newText.includes('\t')), file);
      const out = path.join(path.dirname(file), 'formatted', path.basename(file));
      fs.mkdirSync(path.dirname(out), { recursive: true });
      fs.writeFileSync(out, formatted, 'latin1');
      const again = runNibl(out);
      assert.equal(again.status, native.status, file);
      assert.deepEqual(again.messages, native.messages, file);
      assert.deepEqual(again.listing.map((l) => l.slice(0, 12)), native.listing.map((l) => l.slice(0, 12)), file);
    }
    const lines = lineStarts(text).length;
    const ranged = await client.request('textDocument/rangeFormatting', {
      textDocument: { uri },
      range: { start: { line: 1, character: 0 }, end: { line: Math.min(3, lines), character: 0 } },
      options: { tabSize: 8, insertSpaces: true },
    });
    assert.ok(ranged.every((e) => e.range.start.line >= 1 && e.range.start.line < 3), file);
    client.connection.sendNotification('textDocument/didClose', { textDocument: { uri } });
  }
  await client.stop();
});

test('code lenses give the hints to a client without inlay hints', async () => {
  const withHints = await Client.start(fullCapabilities);
  const without = await Client.start({ textDocument: {} });
  assert.ok(without.init.capabilities.codeLensProvider);
  const file = sources().find((f) => f.endsWith('tour.asm'));
  const text = fs.readFileSync(file, 'latin1');
  const uri = withHints.open(file, text);
  without.open(file, text);
  const hints = await withHints.request('textDocument/inlayHint', {
    textDocument: { uri },
    range: { start: { line: 0, character: 0 }, end: { line: lineStarts(text).length, character: 0 } },
  });
  const lenses = await without.request('textDocument/codeLens', { textDocument: { uri } });
  assert.ok(hints.length > 5);
  assert.deepEqual(lenses.map((l) => [l.range.start.line, l.command.title]),
    hints.map((h) => [h.position.line, h.label]));
  await withHints.stop();
  await without.stop();
});
