// Run by editors/test.sh with node, on the extension as the .vsix holds
// it, unpacked (NIBL_EXTENSION): VS Code itself does not run here, so a
// stub of the `vscode` module stands in for it. The language client in the
// bundle is the real one: it starts what the settings and the PATH say,
// talks to nibl-lsp, and gives its answers to the stub's providers and
// diagnostic collections, as it would to VS Code. This writes down what
// it sees; test.sh compares that with what nibl prints.
//
// Environment: NIBL_WORK is the directory of the cases, NIBL_TAG names the
// result files, NIBL_LSP_DIR is the directory of nibl-lsp in the build
// tree. The case, lsp-case in NIBL_WORK, says what to type, hover and
// rename.
'use strict';

const fs = require('fs');
const path = require('path');
const Module = require('module');
const childProcess = require('child_process');

const work = process.env.NIBL_WORK;
const tag = process.env.NIBL_TAG || 'vscode';
const main = path.join(process.env.NIBL_EXTENSION, 'extension', 'dist', 'extension.js');

function write(lines, name) {
  fs.writeFileSync(path.join(work, `${name}.${tag}`), lines.map((l) => `${l}\n`).join(''));
}

// What the extension starts, and what else it loads.
const spawned = [];
const foreign = new Set();
const realSpawn = childProcess.spawn;
childProcess.spawn = function spawn(command, args, ...rest) {
  spawned.push([command, ...(args || [])].join(' '));
  return realSpawn.call(this, command, args, ...rest);
};

// ---- The stub: what the language client uses of VS Code's API. ----

class Disposable {
  constructor(fn) { this.fn = fn; }
  dispose() { const { fn } = this; this.fn = null; if (fn) fn(); }
  static from(...items) { return new Disposable(() => items.forEach((d) => d && d.dispose && d.dispose())); }
}

class EventEmitter {
  constructor() {
    this.listeners = new Set();
    this.event = (listener, thisArg, disposables) => {
      const bound = listener.bind(thisArg);
      this.listeners.add(bound);
      const d = new Disposable(() => this.listeners.delete(bound));
      if (Array.isArray(disposables)) disposables.push(d);
      return d;
    };
  }
  fire(value) { for (const l of [...this.listeners]) l(value); }
  dispose() { this.listeners.clear(); }
}

class Uri {
  constructor(scheme, authority, p, query = '', fragment = '') {
    Object.assign(this, { scheme, authority, path: p, query, fragment });
  }
  static parse(text) {
    const m = /^([a-zA-Z][\w+.-]*):(?:\/\/([^/?#]*))?([^?#]*)(?:\?([^#]*))?(?:#(.*))?$/.exec(text);
    return new Uri(m[1], m[2] || '', decodeURIComponent(m[3]), m[4] || '', m[5] || '');
  }
  static file(p) { return new Uri('file', '', p); }
  get fsPath() { return this.path; }
  with(change) {
    const u = { ...this, ...change };
    return new Uri(u.scheme, u.authority, u.path, u.query, u.fragment);
  }
  toString() {
    const p = this.path.split('/').map(encodeURIComponent).join('/');
    return `${this.scheme}:${this.scheme === 'file' || this.authority ? `//${this.authority}` : ''}${p}`;
  }
  toJSON() { return this.toString(); }
}

class Position {
  constructor(line, character) { this.line = line; this.character = character; }
  isBefore(o) { return this.line < o.line || (this.line === o.line && this.character < o.character); }
  isEqual(o) { return this.line === o.line && this.character === o.character; }
}

class Range {
  constructor(a, b, c, d) {
    if (typeof a === 'number') { this.start = new Position(a, b); this.end = new Position(c, d); }
    else { this.start = a; this.end = b; }
  }
  get isEmpty() { return this.start.isEqual(this.end); }
}

class MarkdownString {
  constructor(value = '', supportThemeIcons = false) { this.value = value; this.supportThemeIcons = supportThemeIcons; }
  appendMarkdown(text) { this.value += text; return this; }
  appendText(text) { this.value += text; return this; }
  appendCodeblock(code, language = '') { this.value += `\n\`\`\`${language}\n${code}\n\`\`\`\n`; return this; }
}

// Hierarchical kinds: the client makes its own with `append` from Empty.
class CodeActionKind {
  constructor(value) { this.value = value; }
  append(part) { return new CodeActionKind(this.value ? `${this.value}.${part}` : part); }
  contains(other) { return this.value === '' || other.value === this.value || other.value.startsWith(`${this.value}.`); }
  intersects(other) { return this.contains(other) || other.contains(this); }
}
CodeActionKind.Empty = new CodeActionKind('');
for (const [name, value] of [['QuickFix', 'quickfix'], ['Refactor', 'refactor'],
  ['RefactorExtract', 'refactor.extract'], ['RefactorInline', 'refactor.inline'],
  ['RefactorRewrite', 'refactor.rewrite'], ['Source', 'source'],
  ['SourceOrganizeImports', 'source.organizeImports'], ['SourceFixAll', 'source.fixAll']]) {
  CodeActionKind[name] = new CodeActionKind(value);
}

class WorkspaceEdit {
  constructor() { this.edits = new Map(); }
  set(uri, edits) { this.edits.set(uri.toString(), [...(this.edits.get(uri.toString()) || []), ...edits]); }
  replace(uri, range, newText) { this.set(uri, [{ range, newText }]); }
  insert(uri, position, newText) { this.replace(uri, new Range(position, position), newText); }
  delete(uri, range) { this.replace(uri, range, ''); }
  entries() { return [...this.edits].map(([u, e]) => [Uri.parse(u), e]); }
  has(uri) { return this.edits.has(uri.toString()); }
  get size() { return this.edits.size; }
}

const plain = (name) => ({
  [name]: class {
    constructor(...args) { this.args = args; }
  },
})[name];

function outputChannel(name) {
  const text = [];
  const channel = {
    name, text,
    append: (t) => text.push(t), appendLine: (t) => text.push(`${t}\n`),
    replace: () => {}, clear: () => {}, show: () => {}, hide: () => {}, dispose: () => {},
    onDidChangeLogLevel: new EventEmitter().event, logLevel: 3,
  };
  for (const level of ['trace', 'debug', 'info', 'warn', 'error']) channel[level] = (t) => text.push(`${t}\n`);
  return channel;
}

// A document as VS Code keeps it; `edit` changes it as typing would.
class TextDocument {
  constructor(file, languageId) {
    this.uri = Uri.file(file);
    this.fileName = file;
    this.languageId = languageId;
    this.version = 1;
    this.text = fs.readFileSync(file, 'utf8');
    Object.assign(this, { isClosed: false, isUntitled: false, isDirty: false, eol: 1, encoding: 'utf8' });
  }
  get lines() { return this.text.split('\n'); }
  get lineCount() { return this.lines.length; }
  getText(range) {
    if (!range) return this.text;
    return this.text.slice(this.offsetAt(range.start), this.offsetAt(range.end));
  }
  lineAt(n) {
    const line = typeof n === 'number' ? n : n.line;
    const text = this.lines[line];
    return { lineNumber: line, text, range: new Range(line, 0, line, text.length), isEmptyOrWhitespace: !text.trim() };
  }
  offsetAt(p) {
    const lines = this.lines;
    let offset = 0;
    for (let i = 0; i < p.line && i < lines.length; i++) offset += lines[i].length + 1;
    return offset + p.character;
  }
  positionAt(offset) {
    const before = this.text.slice(0, offset).split('\n');
    return new Position(before.length - 1, before[before.length - 1].length);
  }
  validateRange(r) { return r; }
  validatePosition(p) { return p; }
  getWordRangeAtPosition(p) {
    const text = this.lines[p.line];
    for (const m of text.matchAll(/[A-Za-z_][A-Za-z0-9_+-]*/g)) {
      if (m.index <= p.character && p.character <= m.index + m[0].length) {
        return new Range(p.line, m.index, p.line, m.index + m[0].length);
      }
    }
    return undefined;
  }
  save() { return Promise.resolve(true); }
  edit(range, text) {
    const start = this.offsetAt(range.start);
    const end = this.offsetAt(range.end);
    this.text = this.text.slice(0, start) + text + this.text.slice(end);
    this.version += 1;
    this.isDirty = true;
    return { range, rangeOffset: start, rangeLength: end - start, text };
  }
}

function makeVscode(settings, documents) {
  const events = new Map();
  const event = (name) => {
    if (!events.has(name)) events.set(name, new EventEmitter());
    return events.get(name).event;
  };
  const shown = [];
  const providers = {};
  const collections = [];
  const unknown = new Set();
  // Namespaces answer any event and registration the client asks for.
  const namespace = (name, known) => new Proxy(known, {
    get(target, key) {
      if (key in target || typeof key !== 'string') return target[key];
      if (/^onD?i?d?[A-Z]|^onWill/.test(key)) return event(`${name}.${key}`);
      if (key.startsWith('register')) {
        return (...args) => {
          (providers[key] = providers[key] || []).push(args);
          return new Disposable();
        };
      }
      unknown.add(`${name}.${key}`);
      return undefined;
    },
  });
  const matches = (selector, document) => {
    const filters = Array.isArray(selector) ? selector : [selector];
    return filters.some((f) => (typeof f === 'string' ? f === document.languageId
      : (!f.language || f.language === document.languageId)
        && (!f.scheme || f.scheme === document.uri.scheme))) ? 10 : 0;
  };
  const vscode = {
    version: '1.82.0',
    Disposable, EventEmitter, Uri, Position, Range, MarkdownString, WorkspaceEdit, CodeActionKind,
    Location: class Location {
      constructor(uri, where) { this.uri = uri; this.range = where instanceof Position ? new Range(where, where) : where; }
    },
    Hover: class Hover {
      constructor(contents, range) { this.contents = Array.isArray(contents) ? contents : [contents]; this.range = range; }
    },
    Diagnostic: class Diagnostic {
      constructor(range, message, severity = 0) { Object.assign(this, { range, message, severity }); }
    },
    InlayHint: class InlayHint {
      constructor(position, label, kind) { Object.assign(this, { position, label, kind }); }
    },
    InlayHintLabelPart: class InlayHintLabelPart { constructor(value) { this.value = value; } },
    CodeLens: class CodeLens { constructor(range, command) { Object.assign(this, { range, command }); } },
    TextEdit: class TextEdit {
      constructor(range, newText) { Object.assign(this, { range, newText }); }
      static replace(range, newText) { return new vscode.TextEdit(range, newText); }
    },
    CancellationTokenSource: class CancellationTokenSource {
      constructor() { this.token = { isCancellationRequested: false, onCancellationRequested: new EventEmitter().event }; }
      cancel() { this.token.isCancellationRequested = true; }
      dispose() {}
    },
    DiagnosticSeverity: { Error: 0, Warning: 1, Information: 2, Hint: 3 },
    DiagnosticTag: { Unnecessary: 1, Deprecated: 2 },
    InlayHintKind: { Type: 1, Parameter: 2 },
    EndOfLine: { LF: 1, CRLF: 2 },
    UIKind: { Desktop: 1, Web: 2 },
    env: { language: 'en', appName: 'Visual Studio Code', appRoot: '', uiKind: 1, machineId: 'test', sessionId: 'test' },
    workspace: namespace('workspace', {
      getConfiguration: (section) => ({
        get: (key, fallback) => (`${section}.${key}` in settings ? settings[`${section}.${key}`] : fallback),
        has: (key) => `${section}.${key}` in settings,
        inspect: () => undefined,
        update: () => Promise.resolve(),
      }),
      textDocuments: documents,
      notebookDocuments: [],
      workspaceFolders: undefined,
      getWorkspaceFolder: () => undefined,
      createFileSystemWatcher: () => namespace('watcher', { dispose() {} }),
    }),
    window: namespace('window', {
      createOutputChannel: outputChannel,
      showErrorMessage: (m) => { shown.push(`error: ${m}`); return Promise.resolve(undefined); },
      showWarningMessage: (m) => { shown.push(`warning: ${m}`); return Promise.resolve(undefined); },
      showInformationMessage: (m) => { shown.push(`information: ${m}`); return Promise.resolve(undefined); },
      activeTextEditor: undefined,
      visibleTextEditors: [],
      tabGroups: { all: [], onDidChangeTabs: new EventEmitter().event, onDidChangeTabGroups: new EventEmitter().event },
    }),
    languages: namespace('languages', {
      match: matches,
      createDiagnosticCollection: (name) => {
        const map = new Map();
        const collection = {
          name, map,
          set: (uri, diagnostics) => {
            if (Array.isArray(uri)) uri.forEach(([u, d]) => map.set(u.toString(), d || []));
            else map.set(uri.toString(), diagnostics || []);
          },
          delete: (uri) => map.delete(uri.toString()),
          clear: () => map.clear(),
          get: (uri) => map.get(uri.toString()),
          has: (uri) => map.has(uri.toString()),
          forEach: (fn) => map.forEach((d, u) => fn(Uri.parse(u), d, collection)),
          dispose: () => map.clear(),
        };
        collections.push(collection);
        return collection;
      },
    }),
    commands: namespace('commands', { executeCommand: () => Promise.resolve(undefined) }),
    extensions: namespace('extensions', { all: [], getExtension: () => undefined }),
  };
  const stub = new Proxy(vscode, {
    get(target, key) {
      if (key in target || typeof key !== 'string') return target[key];
      // The converters' classes and enums, which nothing here looks into.
      if (/^[A-Z]/.test(key)) {
        target[key] = plain(key);
        return target[key];
      }
      unknown.add(key);
      return undefined;
    },
  });
  return { stub, shown, providers, collections, unknown, events };
}

// Loads the extension afresh with its own stub, and activates it.
async function activate(settings, env, documents = []) {
  const vscode = makeVscode(settings, documents);
  const load = Module._load;
  Module._load = function stubbed(request, parent, ...rest) {
    if (request === 'vscode') return vscode.stub;
    // The package holds the bundle alone: it needs nothing but Node's own.
    if (parent && parent.filename === main && !Module.isBuiltin(request)) foreign.add(request);
    return load.call(this, request, parent, ...rest);
  };
  delete require.cache[require.resolve(main)];
  const saved = { ...process.env };
  Object.assign(process.env, env);
  try {
    const extension = require(main);
    const context = { subscriptions: [], extensionPath: path.dirname(path.dirname(main)) };
    const first = spawned.length;
    await extension.activate(context);
    return { ...vscode, extension, context, spawned: spawned.slice(first) };
  } finally {
    Module._load = load;
    for (const key of Object.keys(env)) {
      if (key in saved) process.env[key] = saved[key]; else delete process.env[key];
    }
  }
}

async function wait(what, condition) {
  const end = Date.now() + 10000;
  while (!condition()) {
    if (Date.now() > end) throw new Error(`no ${what} in 10 s`);
    await new Promise((resolve) => setTimeout(resolve, 20));
  }
}

const token = { isCancellationRequested: false, onCancellationRequested: () => new Disposable() };

function errorsOf(run, document) {
  const out = [];
  for (const c of run.collections) {
    for (const d of c.get(document.uri) || []) {
      if (d.severity === 0) out.push([d.range.start.line + 1, d.message.split('\n')[0]]);
    }
  }
  return out.sort((x, y) => x[0] - y[0]).map(([l, m]) => `${l}|${m}`);
}

function textOf(contents) {
  return contents.map((c) => (typeof c === 'string' ? c : c.value)).join('\n');
}

// Where the settings and the PATH lead: what starts, and what is said.
async function choices() {
  const lspDir = process.env.NIBL_LSP_DIR;
  const empty = fs.mkdtempSync(path.join(work, 'empty-'));
  const cases = [
    ['no server', {}, { PATH: empty }],
    ['a path that is no program', { 'nibl.server.path': path.join(empty, 'nibl-lsp') }, { PATH: lspDir || empty }],
  ];
  if (lspDir) {
    cases.push(['turned off', { 'nibl.server.enable': false }, { PATH: lspDir }],
      ['the path set', { 'nibl.server.path': path.join(lspDir, 'nibl-lsp') }, { PATH: empty }]);
  }
  const out = [];
  for (const [name, settings, env] of cases) {
    const run = await activate(settings, env);
    out.push(`${name}|${run.spawned.join(',') || '-'}|${run.shown.map((m) => m.split(':')[0]).join(',') || '-'}`);
    await run.extension.deactivate();
  }
  write(out, 'choices');
  write([...foreign].sort(), 'foreign');
}

// The whole round: from the PATH, as most users have it.
async function served() {
  const case_ = Object.fromEntries(fs.readFileSync(path.join(work, 'lsp-case'), 'utf8')
    .split('\n').filter(Boolean).map((l) => { const [k, ...v] = l.split(' '); return [k, v]; }));
  const document = new TextDocument(path.join(work, case_.source[0]), 'nibl');
  const run = await activate({}, { PATH: `${process.env.NIBL_LSP_DIR}:${process.env.PATH}` }, [document]);
  write([...run.spawned, ...run.shown], 'spawned');
  const provider = (kind) => {
    const registered = (run.providers[kind] || []).find(([selector]) => run.stub.languages.match(selector, document) > 0);
    if (!registered) throw new Error(`the client registered no ${kind}`);
    return registered[1];
  };
  const at = (line, word) => new Position(line - 1, document.lines[line - 1].indexOf(word));

  // VS Code 1.82 shows inlay hints, so the server gives them, not lenses.
  await wait('the client', () => (run.providers.registerInlayHintsProvider || []).length > 0);
  const hints = await provider('registerInlayHintsProvider')
    .provideInlayHints(document, new Range(0, 0, document.lineCount, 0), token);
  write(hints.map((h) => `${h.position.line + 1}|${(typeof h.label === 'string' ? h.label
    : h.label.map((p) => p.value).join('')).trim()}`).sort((x, y) => parseInt(x, 10) - parseInt(y, 10)), 'lens');

  const refer = at(Number(case_.refer[0]), case_.refer[1]);
  const hover = await provider('registerHoverProvider').provideHover(document, refer, token);
  write(textOf(hover.contents).split('\n'), 'hover');
  const found = await provider('registerDefinitionProvider').provideDefinition(document, refer, token);
  const target = [].concat(found)[0];
  const range = target.targetSelectionRange || target.targetRange || target.range;
  write([`${range.start.line + 1}|${document.getText(document.getWordRangeAtPosition(range.start))}`], 'definition');

  // Typed, not saved: the diagnostics follow the text.
  const changed = run.events.get('workspace.onDidChangeTextDocument');
  const line = Number(case_.type[0]) - 1;
  let change = document.edit(new Range(line, 0, line, 0), `${case_.type.slice(1).join(' ')}\n`);
  changed.fire({ document, contentChanges: [change], reason: undefined });
  await wait('diagnostics after typing', () => errorsOf(run, document).length > 0);
  write(errorsOf(run, document), 'typed');
  change = document.edit(new Range(line, 0, line + 1, 0), '');
  changed.fire({ document, contentChanges: [change], reason: undefined });
  await wait('diagnostics after the undo', () => errorsOf(run, document).length === 0);

  // As VS Code renames: prepare, then the edits, applied from the last.
  const renamer = provider('registerRenameProvider');
  const place = at(Number(case_.rename[0]), case_.rename[1]);
  await renamer.prepareRename(document, place, token);
  const edit = await renamer.provideRenameEdits(document, place, case_.rename[2], token);
  for (const [uri, edits] of edit.entries()) {
    if (uri.toString() !== document.uri.toString()) throw new Error(`an edit of ${uri}`);
    edits.sort((x, y) => document.offsetAt(y.range.start) - document.offsetAt(x.range.start))
      .forEach((e) => document.edit(e.range, e.newText));
  }
  fs.writeFileSync(path.join(work, `renamed.${tag}`), document.text);

  await run.extension.deactivate();
  write([...run.unknown].sort(), 'unknown');
}

(async () => {
  await choices();
  if (process.env.NIBL_LSP_DIR) await served();
})().catch((error) => {
  fs.writeFileSync(path.join(work, `error.${tag}`), `${error.stack}\n`);
  // A client still running would keep node going.
  process.exit(1);
});
