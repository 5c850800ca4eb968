// Run by editors/test.sh with node. VS Code itself does not run here; this
// drives the same pieces it would: the TextMate grammar through
// vscode-textmate and vscode-oniguruma (the libraries VS Code tokenises
// with), the problem matcher's regular expression as a JavaScript RegExp,
// and the language's firstLine. It writes what it sees into files beside
// the cases, and test.sh compares them with the highlight table and with
// what nibl printed.
//
// Environment: NIBL_EDITORS is editors/ of the source tree, NIBL_WORK the
// directory of the cases, NIBL_TAG names the result files.
'use strict';

const fs = require('fs');
const path = require('path');
const { createRequire } = require('module');

const extension = path.join(process.env.NIBL_EDITORS, 'vscode');
const work = process.env.NIBL_WORK;
const tag = process.env.NIBL_TAG || 'vscode';
const requireHere = createRequire(path.join(extension, 'package.json'));
const vsctm = requireHere('vscode-textmate');
const oniguruma = requireHere('vscode-oniguruma');
const manifest = JSON.parse(
  fs.readFileSync(path.join(extension, 'package.json'), 'utf8'));

function lines(name) {
  const file = path.join(work, name);
  if (!fs.existsSync(file)) return [];
  return fs.readFileSync(file, 'utf8').split('\n').filter((l) => l !== '');
}

function write(out, name) {
  fs.writeFileSync(path.join(work, `${name}.${tag}`),
    out.map((l) => `${l}\n`).join(''));
}

// The innermost scope that names a kind of word decides.
const categories = [
  ['comment.line.semicolon.nibl', 'comment'],
  ['entity.name.label.nibl', 'label'],
  ['keyword.other.instruction.nibl', 'instruction'],
  ['keyword.other.directive.nibl', 'directive'],
  ['support.function.subroutine.nibl', 'subroutine'],
  ['invalid.illegal.subroutine.nibl', 'refused'],
  ['support.function.nibble.nibl', 'function'],
  ['constant.numeric.', 'number'],
  ['variable.language.location.nibl', 'location'],
  ['keyword.operator.arithmetic.nibl', 'operator'],
];

function category(scopes) {
  for (let i = scopes.length - 1; i >= 0; i--) {
    const hit = categories.find(([prefix]) => scopes[i].startsWith(prefix));
    if (hit) return hit[1];
  }
  return 'plain';
}

async function loadGrammar() {
  const wasm = fs.readFileSync(
    requireHere.resolve('vscode-oniguruma/release/onig.wasm'));
  await oniguruma.loadWASM(wasm.buffer.slice(
    wasm.byteOffset, wasm.byteOffset + wasm.byteLength));
  const contribution = manifest.contributes.grammars[0];
  const file = path.join(extension, contribution.path);
  const registry = new vsctm.Registry({
    onigLib: Promise.resolve({
      createOnigScanner: (patterns) => new oniguruma.OnigScanner(patterns),
      createOnigString: (text) => new oniguruma.OnigString(text),
    }),
    loadGrammar: async (scopeName) => (scopeName === contribution.scopeName
      ? vsctm.parseRawGrammar(fs.readFileSync(file, 'utf8'), file)
      : null),
  });
  return registry.loadGrammar(contribution.scopeName);
}

// The kind of word of every character of each line of the sample.
function tokenise(grammar, text) {
  let stack = vsctm.INITIAL;
  return text.split('\n').map((line) => {
    const result = grammar.tokenizeLine(line, stack);
    stack = result.ruleStack;
    const kinds = new Array(line.length).fill('plain');
    for (const token of result.tokens) {
      for (let i = token.startIndex; i < token.endIndex && i < line.length; i++) {
        kinds[i] = category(token.scopes);
      }
    }
    return { line, kinds };
  });
}

async function highlight() {
  const table = lines('highlight.txt').filter((l) => !l.startsWith('#'));
  if (table.length === 0) return;
  const grammar = await loadGrammar();
  const sample = tokenise(
    grammar, fs.readFileSync(path.join(work, 'sample.asm'), 'utf8'));
  const out = [`${manifest.contributes.languages[0].id} ${grammar ? 'nibl' : 'none'}`];
  let lnum = 0;
  let from = 0;
  for (const entry of table) {
    const [line, text] = entry.split('\t');
    if (Number(line) !== lnum) {
      lnum = Number(line);
      from = 0;
    }
    const { line: source, kinds } = sample[lnum - 1];
    const at = source.indexOf(text, from);
    if (at < 0) {
      out.push(`${line}\t${text}\tmissing`);
      continue;
    }
    from = at + text.length;
    const seen = [...new Set(kinds.slice(at, at + text.length))];
    out.push(`${line}\t${text}\t${seen.join('/')}`);
  }
  write(out, 'highlight');
}

// Each case is a file of nibl's output; a task's terminal shows both
// streams, and VS Code tries the pattern on every line.
function problemMatcher() {
  const matcher = manifest.contributes.problemMatchers
    .find((m) => m.name === 'nibl');
  const pattern = new RegExp(matcher.pattern.regexp);
  for (const name of lines('qf-cases')) {
    const out = [];
    for (const line of lines(name)) {
      const m = pattern.exec(line);
      if (m) {
        out.push(`1|${m[matcher.pattern.file]}|${m[matcher.pattern.line]}|${m[matcher.pattern.message]}`);
      }
    }
    write(out, name);
  }
}

// VS Code knows a nibl source by its extension, in any case, or by its
// first line.
function detect() {
  const language = manifest.contributes.languages[0];
  const firstLine = new RegExp(language.firstLine);
  const out = lines('detect-cases').map((name) => {
    const head = fs.readFileSync(path.join(work, name), 'utf8').split('\n')[0];
    const nibl = language.extensions.includes(path.extname(name).toLowerCase())
      || firstLine.test(head);
    return `${name}|${nibl ? 'nibl' : 'other'}`;
  });
  write(out, 'detect');
}

(async () => {
  await highlight();
  problemMatcher();
  detect();
})().catch((error) => {
  fs.writeFileSync(path.join(work, `error.${tag}`), `${error.stack}\n`);
  process.exit(1);
});
