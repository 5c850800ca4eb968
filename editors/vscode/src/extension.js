// nibl for VS Code. Highlighting, comments and the problem matcher are
// declared in package.json; this starts nibl's language server, nibl-lsp,
// for nibl sources when it is installed. Without it the extension is what
// it was without this file: no message, nothing else missing.
'use strict';

const fs = require('fs');
const path = require('path');
const vscode = require('vscode');
const { LanguageClient, TransportKind } = require('vscode-languageclient/node');

const PROGRAM = 'nibl-lsp';

function isProgram(file) {
  try {
    fs.accessSync(file, fs.constants.X_OK);
    return fs.statSync(file).isFile();
  } catch {
    return false;
  }
}

// The program a name stands for, looked up on the PATH as a shell would;
// a name with a directory in it is taken as it is.
function lookUp(name, env = process.env, platform = process.platform) {
  const windows = platform === 'win32';
  const suffixes = windows
    ? ['', ...(env.PATHEXT || '.EXE;.CMD;.BAT;.COM').split(';').filter(Boolean)]
    : [''];
  if (name.includes('/') || (windows && name.includes('\\'))) {
    return suffixes.map((s) => name + s).find(isProgram) || null;
  }
  for (const dir of (env.PATH || '').split(windows ? ';' : ':')) {
    if (!dir) continue;
    const found = suffixes.map((s) => path.join(dir, name + s)).find(isProgram);
    if (found) return found;
  }
  return null;
}

// What the settings say to run: { command }, or { warning } when the
// setting names no program, or nothing when nibl-lsp is not installed or
// is turned off.
function chooseServer(settings, env = process.env, platform = process.platform) {
  if (settings.get('server.enable', true) === false) return {};
  const setting = (settings.get('server.path', '') || '').trim();
  const home = env.HOME || env.USERPROFILE || '';
  const name = setting.startsWith('~/') && home ? path.join(home, setting.slice(2)) : setting;
  const command = lookUp(name || PROGRAM, env, platform);
  if (command) return { command };
  if (!name) return {};
  return { warning: `nibl: nibl.server.path is "${setting}", which is no program that can be run.` };
}

// The client adds --stdio, which nibl-lsp takes.
function serverOptions(command) {
  return { command, args: [], transport: TransportKind.stdio };
}

let client = null;

async function start() {
  const { command, warning } = chooseServer(vscode.workspace.getConfiguration('nibl'));
  if (warning) vscode.window.showWarningMessage(warning);
  if (!command) return;
  client = new LanguageClient('nibl', 'nibl language server', serverOptions(command), {
    documentSelector: [
      { scheme: 'file', language: 'nibl' },
      { scheme: 'untitled', language: 'nibl' },
    ],
  });
  try {
    await client.start();
  } catch {
    // The client has said why, in a message and in its output channel;
    // highlighting and the problem matcher go on without it.
    client = null;
  }
}

async function stop() {
  const old = client;
  client = null;
  if (old) await old.stop();
}

async function activate(context) {
  context.subscriptions.push(vscode.workspace.onDidChangeConfiguration(async (event) => {
    if (event.affectsConfiguration('nibl.server')) {
      await stop();
      await start();
    }
  }));
  await start();
}

function deactivate() {
  return stop();
}

module.exports = { activate, deactivate };
