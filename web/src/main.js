// The playground page: the editor, the listing, the messages and the image
// map, all from runs of the core built for the browser. This file joins
// them; each view, the files and the links have a module of their own.
import { MAX_SOURCE, PAUSE_MS, DEFAULT_NAME, IMAGE_SIZE, megabytes } from './limits.js';
import { startModule, run as runModule } from './module.js';
import { createEditor } from './editor.js';
import { createListing } from './listing.js';
import { createMap } from './map.js';
import { download, fileName, runFiles, zipOf } from './files.js';
import { makeLink, readLink, embedded } from './share.js';
import { createStore } from './store.js';
import { createTabs } from './tabs.js';
import { goOffline } from './offline.js';

const $ = (id) => document.getElementById(id);
const encoder = new TextEncoder();
const decoder = new TextDecoder();

const nameInput = $('name');
const statusLine = $('status');
const messagesView = $('messages');
const listingState = $('listing-state');
const buttons = {
  dump: $('download-dmp'), simulator: $('download-fxp'), listing: $('download-lst'),
  all: $('download-all'), back: $('back-to-start'),
};
const shareRow = $('share-row');
const shareLink = $('share-link');

const embed = embedded(location);
if (embed) document.body.classList.add('embed');
const store = createStore({ shared: !embed });

let assembler = null;
let lastRun = null;     // the run of the text as it was last assembled
let dirty = true;       // the text or its name changed since
let timer = null;
let restarted = false;  // the module was started again for this source
let pinned = null;      // a message that stays until the user acts
let storers = [];       // address -> indices of the listing's entries

// ---- Telling the user

function show(text, bad) {
  setText(statusLine, text);
  statusLine.classList.toggle('bad', !!bad);
}

function say(text, bad) {
  if (pinned) return;
  show(text, bad);
}

// Stays over what the runs say until the user does something.
function pin(text) {
  pinned = text;
  show(text, true);
}

function userActed() {
  pinned = null;
}

function sourceName() {
  return nameInput.value !== '' ? nameInput.value : DEFAULT_NAME;
}

// ---- The views

const tabs = createTabs($('tabs'),
                        { phone: matchMedia('(max-width: 640px)') });

function goToLine(number) {
  tabs.show('source-pane');
  editor.goToLine(number);
}

const editor = createEditor($('source'), {
  labelledBy: 'source-title',
  describedBy: 'editor-help',
  service: () => fresh(),
  tell: (text, bad) => {
    userActed();
    say(text, bad);
  },
  onChange() {
    userActed();
    dirty = true;
    restarted = false;
    schedule();
  },
  onCursor: (line) => cursorMoved(line),
  onAssemble() {
    userActed();
    assembleNow();
  },
  onSave() {
    userActed();
    downloadSource();
  },
  onPaste(event) {
    const text = event.clipboardData ? event.clipboardData.getData('text/plain') : '';
    if (text.length <= 4 * MAX_SOURCE) return false;
    event.preventDefault();
    say(`That text is ${megabytes(text.length)}: the page assembles sources up to ` +
        `${megabytes(MAX_SOURCE)}. Assemble it with the nibl program.`, true);
    return true;
  },
});
// For scripts and tests that drive the page: the editor's view.
window.niblEditor = editor.view;

const listing = createListing($('listing'), {
  onPoint(index, fromKeyboard) {
    pointEntries(index === null ? [] : [index], fromKeyboard);
  },
  onGo: goToLine,
});

const map = createMap($('map'), $('map-note'), {
  onPoint(address) {
    pointEntries(address === null ? [] : storers[address] || [], true, address);
  },
  onGo(address) {
    const lit = storers[address];
    if (!lit || lit.length === 0) return false;
    goToLine(listing.entries()[lit[0]].line);
    return true;
  },
});

function addressesOf(indices) {
  const entries = listing.entries();
  const addresses = [];
  for (const index of indices) {
    const entry = entries[index];
    for (let a = entry.address; a < entry.address + entry.count && a < IMAGE_SIZE; a++) {
      addresses.push(a);
    }
  }
  return addresses;
}

// Entries pointed at, from the listing or the map: their lines light up
// everywhere and come into view.
let pointed = '';
function pointEntries(indices, scrollListing, cell) {
  // The pointer moving inside one row points at nothing new.
  const key = `${indices.join()}/${cell}`;
  if (key === pointed && !scrollListing) return;
  pointed = key;
  const entries = listing.entries();
  listing.light(indices, scrollListing);
  const cells = addressesOf(indices);
  if (cell !== undefined && cell !== null) cells.push(cell);
  map.light(cells);
  editor.light(indices.map((i) => entries[i].line), indices.length > 0);
}

let cursorLine = 1;
function cursorMoved(line) {
  cursorLine = line;
  if (dirty || !lastRun) return;
  const index = listing.entryOfLine(line);
  listing.cursor(index);
  map.cursor(index >= 0 ? addressesOf([index]) : []);
}

let messagesShown = null;
function renderMessages(run) {
  const text = decoder.decode(run.messages);
  // The same messages as the run before: the pane stays as it is.
  const key = text + run.diagnostics.map((d) => `${d.from} ${d.explanation}`).join('\n');
  if (key === messagesShown) return;
  messagesShown = key;
  const shown = text.split('\n');
  if (shown[shown.length - 1] === '') shown.pop();
  // The explanations, by the message they explain.
  const why = new Map(run.diagnostics.map((d) => [d.message, d]));
  const fragment = document.createDocumentFragment();
  for (const message of shown) {
    const li = document.createElement('li');
    const diagnostic = why.get(message);
    if (diagnostic) {
      const button = document.createElement('button');
      button.type = 'button';
      button.className = 'message';
      button.textContent = message;
      button.dataset.line = diagnostic.line;
      button.dataset.at = diagnostic.from;
      button.title = `Go to line ${diagnostic.line}`;
      li.appendChild(button);
      if (diagnostic.explanation) {
        const text = document.createElement('p');
        text.className = 'why';
        text.textContent = diagnostic.explanation;
        li.appendChild(text);
      }
    } else {
      const text = document.createElement('span');
      text.className = 'message';
      text.textContent = message;
      li.appendChild(text);
    }
    fragment.appendChild(li);
  }
  if (shown.length === 0) {
    const li = document.createElement('li');
    li.className = 'none';
    li.textContent = 'No messages.';
    fragment.appendChild(li);
  }
  messagesView.replaceChildren(fragment);
  const badge = $('badge');
  const count = run.errors.length;
  badge.hidden = count === 0;
  badge.innerHTML = '';
  badge.append(String(count));
  const words = document.createElement('span');
  words.className = 'visually-hidden';
  words.textContent = count === 1 ? ' error' : ' errors';
  badge.appendChild(words);
}

function messageOnly(text) {
  messagesShown = null;
  const li = document.createElement('li');
  const span = document.createElement('span');
  span.className = 'message';
  span.textContent = text;
  li.appendChild(span);
  messagesView.replaceChildren(li);
}

// ---- A run

function outputName(suffix) {
  const base = lastRun ? decoder.decode(lastRun.baseName)
                       : sourceName().replace(/\.[^./]*$/, '');
  // The command line writes BASE.dmp beside the source; the download is
  // that file's own name.
  return fileName(base) + suffix;
}

// Each write, even of the same text, is something to lay out again.
function setText(node, text) {
  if (node.textContent !== text) node.textContent = text;
}

function updateDownloads() {
  const clean = lastRun !== null && lastRun.status === 0;
  buttons.dump.disabled = !clean;
  buttons.simulator.disabled = !clean;
  buttons.listing.disabled = lastRun === null || !lastRun.reachedPass2;
  setText(buttons.dump, 'Download ' + outputName('.dmp'));
  setText(buttons.simulator, 'Download ' + outputName('.fxp'));
}

function noListing(reason, imageReason) {
  listing.clear(reason);
  map.clear(imageReason);
  storers = [];
}

// Kept once the browser is idle: writing a long source into storage
// takes longer than assembling it.
let saving = null;
function save() {
  if (saving !== null) return;
  const later = window.requestIdleCallback || ((f) => setTimeout(f, 50));
  saving = later(saveNow);
}
function saveNow() {
  saving = null;
  store.save(nameInput.value, editor.text());
}

function assembleNow() {
  clearTimeout(timer);
  timer = null;
  save();
  if (!assembler) return;
  const text = editor.text();
  const name = sourceName();
  const start = performance.now();
  const bytes = text.length > MAX_SOURCE ? null : encoder.encode(text);
  if (bytes === null || bytes.length > MAX_SOURCE) {
    lastRun = null;
    dirty = false;
    updateDownloads();
    editor.diagnose({ diagnostics: [] });
    const size = bytes ? bytes.length : encoder.encode(text).length;
    const message = `This source is ${megabytes(size)}: the page assembles ` +
                    `sources up to ${megabytes(MAX_SOURCE)}. Make it shorter, or ` +
                    'assemble it with the nibl program.';
    noListing('No listing: the source is too large for the page.',
              'No image: the source is too large for the page.');
    listingState.textContent = '';
    messageOnly(message);
    say(message, true);
    return;
  }
  let run;
  try {
    run = runModule(assembler, text, bytes, name);
  } catch (error) {
    // The module built without exception catching stops for good where
    // the program would report memory running out: start a fresh one.
    restart(error);
    return;
  }
  const assembled = performance.now();
  lastRun = run;
  dirty = false;
  restarted = false;
  pointed = '';
  editor.diagnose(run);
  if (run.reachedPass2) {
    const linked = listing.show(decoder.decode(run.listing), run.listed, run.diagnostics);
    const entries = listing.entries();
    storers = Array.from({ length: IMAGE_SIZE }, () => []);
    if (linked) {
      entries.forEach((entry, index) => {
        for (let a = entry.address; a < entry.address + entry.count && a < IMAGE_SIZE; a++) {
          storers[a].push(index);
        }
      });
    }
    const storedBy = Array.from({ length: IMAGE_SIZE }, () => []);
    for (const entry of run.listed) {
      for (let a = entry.address; a < entry.address + entry.count && a < IMAGE_SIZE; a++) {
        storedBy[a].push(entry.line);
      }
    }
    map.show(run.image, storedBy);
    setText(listingState, '');
  } else {
    noListing('No listing yet: pass 1 found errors in this source, so nibl prints no ' +
              'listing for it. Fix the lines the messages name, and it comes back.',
              'No image yet: pass 1 found errors in this source.');
    setText(listingState, '(none: pass 1 found errors)');
  }
  renderMessages(run);
  updateDownloads();
  cursorMoved(cursorLine);
  const took = assembled - start;
  performance.measure('nibl-assemble', { start, end: assembled });
  performance.measure('nibl-run', { start, end: performance.now() });
  const count = run.errors.length;
  if (run.status === 0) {
    const stored = run.listed.reduce((n, l) => n + Math.max(0, l.count), 0);
    say(`${name}: assembled without an error, ${stored} nibbles stored ` +
        `(${took.toFixed(1)} ms).`);
  } else if (count > 0) {
    say(`${name}: ${count} ${count === 1 ? 'error' : 'errors'} in pass ` +
        `${run.reachedPass2 ? 2 : 1}.`, true);
  } else {
    say(`${name}: the run failed.`, true);
  }
}

// The run of the text now in the editor, for the service's questions.
function fresh() {
  if (assembler && (dirty || !lastRun)) assembleNow();
  return dirty ? null : lastRun;
}

// Once per source: a source that stops it again waits for an edit.
function restart(error) {
  const again = !restarted;
  restarted = true;
  assembler = null;
  lastRun = null;
  updateDownloads();
  noListing('No listing: the assembler stopped.', 'No image: the assembler stopped.');
  say(`The assembler stopped (${error}). ` +
      (again ? 'It starts again and assembles the source once more.'
             : 'It stopped twice on this source; change it to try again.'), true);
  startModule().then((instance) => {
    assembler = instance;
    if (again) assembleNow();
  }, (failure) => say(`The assembler could not start again: ${failure}.`, true));
}

function schedule() {
  // A link made before carries the program as it was then.
  shareRow.hidden = true;
  dirty = true;
  clearTimeout(timer);
  timer = setTimeout(assembleNow, PAUSE_MS);
}

function downloadOutput(which, suffix) {
  // What was typed since the last run is in the file too.
  if (dirty) assembleNow();
  if (lastRun && (lastRun.status === 0 || (which === 'listing' && lastRun.reachedPass2))) {
    download(lastRun[which], outputName(suffix));
  }
}

function downloadSource() {
  download(encoder.encode(editor.text()), fileName(sourceName()), 'text/plain');
  say(`Downloaded the source as ${fileName(sourceName())}.`);
}

function downloadAll() {
  if (dirty) assembleNow();
  if (!lastRun) {
    say('Nothing to download: the source was not assembled.', true);
    return;
  }
  const base = outputName('');
  const files = runFiles(lastRun, base);
  download(zipOf(files), base + '.zip', 'application/zip');
  say(`Downloaded ${base}.zip: ${files.map((f) => f[0]).join(', ')}.`);
}

// ---- Links

async function share(kind) {
  const base = location.href.split('#')[0];
  const link = await makeLink(base, kind, nameInput.value, editor.text());
  shareRow.hidden = false;
  $('share-label').textContent = kind === 'exercise' ? 'Exercise link' : 'Share link';
  $('share-note').hidden = location.protocol !== 'file:';
  shareLink.value = link;
  shareLink.focus();
  shareLink.select();
  const what = kind === 'exercise'
    ? 'whoever opens it starts from this source, and can always go back to it'
    : 'whoever opens it gets this source';
  const only = location.protocol === 'file:' ? ' It opens on this computer only.' : '';
  try {
    await navigator.clipboard.writeText(link);
    say(`The ${kind === 'exercise' ? 'exercise' : 'share'} link is copied: ${what}.${only}`);
  } catch (error) {
    say(`Copy the link below: ${what}.${only}`);
  }
}

function showBack() {
  buttons.back.hidden = store.start() === null;
}

// A link in the address bar: its source replaces the editor's, and the
// fragment goes, so that a reload shows what was typed since.
async function openLink() {
  let opened;
  try {
    opened = await readLink(location.hash);
  } catch (error) {
    pin(`This link cannot be opened: ${error.message}. The page shows the source it had.`);
    return false;
  }
  if (!opened) return false;
  nameInput.value = opened.name;
  editor.replace(opened.text);
  const keep = new URLSearchParams(location.hash.slice(1)).has('embed') ? '#embed' : '';
  history.replaceState(null, '', location.href.split('#')[0] + keep);
  if (opened.kind === 'exercise') {
    store.setStart({ name: opened.name, text: opened.text });
    showBack();
    say('Opened an exercise: its starting program is in the editor, and ' +
        '"Back to the starting program" brings it back.');
  } else {
    say('Opened the source of a share link (Ctrl+Z brings back the one before).');
  }
  return true;
}

// ---- Wiring

function buildExamples() {
  const menu = $('examples');
  const examples = typeof NIBL_EXAMPLES !== 'undefined' ? NIBL_EXAMPLES : [];
  for (const example of examples) {
    const option = document.createElement('option');
    option.value = example.name;
    option.textContent = example.description ? `${example.name}: ${example.description}`
                                             : example.name;
    menu.appendChild(option);
  }
  menu.addEventListener('change', () => {
    const example = examples.find((e) => e.name === menu.value);
    if (!example) return;
    userActed();
    nameInput.value = example.name;
    editor.replace(example.text);
    menu.value = '';
    assembleNow();
    say(`Loaded the example ${example.name} (Ctrl+Z brings back the text before).`);
  });
  return examples;
}

function wire() {
  // The editor has its own keys for these; elsewhere on the page, here.
  document.addEventListener('keydown', (event) => {
    if (event.defaultPrevented) return;
    const mod = event.ctrlKey || event.metaKey;
    if (event.key === 'Enter' && mod) {
      event.preventDefault();
      userActed();
      assembleNow();
    } else if ((event.key === 's' || event.key === 'S') && mod && !event.altKey) {
      event.preventDefault();
      userActed();
      downloadSource();
    }
  });
  // Any button the user presses, or a field they change, is an answer to
  // a message that waited for one.
  document.addEventListener('click', (event) => {
    if (event.target.closest && event.target.closest('button, select, input')) userActed();
  }, true);
  nameInput.addEventListener('input', () => {
    userActed();
    schedule();
  });
  $('skip').addEventListener('click', (event) => {
    event.preventDefault();
    tabs.show('source-pane');
    editor.focus();
  });
  $('assemble').addEventListener('click', assembleNow);
  $('format').addEventListener('click', () => editor.format());
  $('download-source').addEventListener('click', downloadSource);
  buttons.all.addEventListener('click', downloadAll);
  buttons.dump.addEventListener('click', () => downloadOutput('dump', '.dmp'));
  buttons.simulator.addEventListener('click', () => downloadOutput('simulator', '.fxp'));
  buttons.listing.addEventListener('click', () => downloadOutput('listing', '.lst'));
  $('share').addEventListener('click', () => {
    share('share').catch((error) => say(`No share link: ${error.message}.`, true));
  });
  $('exercise').addEventListener('click', () => {
    share('exercise').catch((error) => say(`No exercise link: ${error.message}.`, true));
  });
  buttons.back.addEventListener('click', () => {
    const start = store.start();
    if (!start) return;
    nameInput.value = start.name;
    editor.replace(start.text);
    assembleNow();
    say('Back to the starting program (Ctrl+Z brings back your version).');
  });
  $('open').addEventListener('change', async (event) => {
    const file = event.target.files[0];
    event.target.value = '';
    if (!file) return;
    if (file.size > MAX_SOURCE) {
      say(`${file.name} is ${megabytes(file.size)}: the page assembles sources up to ` +
          `${megabytes(MAX_SOURCE)}. Assemble it with the nibl program.`, true);
      return;
    }
    nameInput.value = file.name;
    editor.replace(await file.text());
    assembleNow();
  });
  window.addEventListener('hashchange', () => {
    openLink().then((opened) => { if (opened) assembleNow(); });
  });
  window.addEventListener('pagehide', saveNow);
  messagesView.addEventListener('click', (event) => {
    const button = event.target.closest('button[data-line]');
    if (button) goToLine(Number(button.dataset.line));
  });
}

async function start() {
  const examples = buildExamples();
  wire();
  const kept = store.load();
  const first = examples.find((e) => e.name === 'tour.asm') || examples[0];
  const initial = kept || (first ? { name: first.name, text: first.text } : { name: '', text: '' });
  nameInput.value = initial.name;
  editor.reset(initial.text);
  showBack();
  updateDownloads();
  await openLink();
  say('Loading the assembler…');
  try {
    assembler = await startModule();
  } catch (error) {
    say(`The assembler could not be loaded: ${error}.`, true);
    return;
  }
  assembleNow();
  goOffline();
  document.documentElement.dataset.ready = 'true';
}

start();
