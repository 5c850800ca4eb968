// The playground page: the editor, the listing, the messages and the image
// map, all from runs of the core built for the browser. This file joins
// them; each view, the files and the links have a module of their own.
import { MAX_SOURCE, PAUSE_MS, DEFAULT_NAME, IMAGE_SIZE, megabytes } from './limits.js';
import { startModule, run as runModule } from './module.js';
import { createEditor, referenceLink } from './editor.js';
import { createListing } from './listing.js';
import { createMap } from './map.js';
import { download, fileName, runFiles, zipOf } from './files.js';
import { makeLink, readLink, embedded } from './share.js';
import { createStore } from './store.js';
import { createTabs } from './tabs.js';
import { goOffline } from './offline.js';
import { decodeSource, encodeSource, decodeOutput } from './text.js';
import { showReference } from './reference.js';

const $ = (id) => document.getElementById(id);
const encoder = new TextEncoder();

const nameInput = $('name');
const statusLine = $('status');
const messagesView = $('messages');
const listingState = $('listing-state');
const buttons = {
  dump: $('download-dmp'), simulator: $('download-fxp'), listing: $('download-lst'),
  all: $('download-all'), back: $('back-to-start'), handIn: $('hand-in'),
};
const shareRow = $('share-row');
const shareLink = $('share-link');
const notice = $('notice');
// The toolbar's menus: the downloads, and the links.
const menus = [$('downloads'), $('links')];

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
let exercise = null;    // the exercise a link opened: {id, name, text, crlf, task, expect}
let waiting = [];       // what waits for the next run (whenFresh)
let isLoaded;
// Resolved once the module has first started, which Open file waits for.
const loaded = new Promise((resolve) => { isLoaded = resolve; });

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
function pin(text, bad) {
  pinned = text;
  show(text, bad);
}

// A note with a button, over the editor, until the user acts.
function note(text) {
  $('notice-text').textContent = text;
  notice.hidden = false;
}

function userActed() {
  pinned = null;
  if (!notice.hidden && exercise) {
    $('notice-text').textContent = embed ? '' : `Exercise ${exercise.name || DEFAULT_NAME}.`;
  } else if (!exercise) {
    notice.hidden = true;
  }
}

function sourceName() {
  const name = editor.meta().name;
  return name !== '' ? name : DEFAULT_NAME;
}

// ---- The views

const phone = matchMedia('(max-width: 640px)');
const tabs = createTabs($('tabs'), { phone, always: ['source-pane', 'map-pane'],
                                      first: 'messages-pane' });

function goToLine(number) {
  tabs.show('source-pane');
  editor.goToLine(number);
}

const editor = createEditor($('source'), {
  labelledBy: 'source-title',
  describedBy: 'editor-help',
  service: () => fresh(),
  whenFresh,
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
  onMeta(meta) {
    if (nameInput.value !== meta.name) nameInput.value = meta.name;
    dirty = true;
    schedule();
  },
  onCursor: (line) => cursorMoved(line),
  onApplied: () => assembleNow(),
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
    say(`That text is ${bytesAndMegabytes(text.length)}: the page assembles sources up to ` +
        `${bytesAndMegabytes(MAX_SOURCE)}. Assemble it with the nibl program.`, true);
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
  narrow: matchMedia('(max-width: 480px)'),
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

function fixButtons(parent, run, finding) {
  for (const fix of finding.fixes) {
    const button = document.createElement('button');
    button.type = 'button';
    button.className = 'fix';
    button.textContent = fix.title;
    // The pane may stay from a run before with the same messages: the
    // fix is taken from the run it shows now.
    button.addEventListener('click', () => {
      userActed();
      const now = paneRun.findings.find((f) => f.from === finding.from && f.message === finding.message);
      const same = now && now.fixes.find((x) => x.title === fix.title);
      if (same && editor.fix(paneRun, same)) editor.focus();
    });
    parent.appendChild(button);
  }
  if (finding.name) parent.appendChild(referenceLink(finding.name));
}

let messagesShown = null;
let paneRun = null;  // the run whose messages the pane shows
function renderMessages(run) {
  paneRun = run;
  const text = decodeOutput(run.messages);
  // The same messages as the run before: the pane stays as it is.
  const key = text + run.findings.map((f) =>
    `${f.from} ${f.severity} ${f.message} ${f.explanation} ${f.fixes.map((x) => x.title)}`).join('\n');
  if (key === messagesShown) return;
  messagesShown = key;
  const shown = text.split('\n');
  if (shown[shown.length - 1] === '') shown.pop();
  // The explanations, by the message they explain, and each error's
  // finding, by where it is.
  const why = new Map(run.diagnostics.map((d) => [d.message, d]));
  const errors = new Map();
  for (const f of run.findings) {
    if (f.severity === 1 && !f.provisional) errors.set(`${f.line} ${f.from}`, f);
  }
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
        const words = document.createElement('p');
        words.className = 'why';
        words.textContent = diagnostic.explanation;
        li.appendChild(words);
      }
      const finding = errors.get(`${diagnostic.line} ${diagnostic.from}`);
      if (finding) {
        const actions = document.createElement('p');
        actions.className = 'actions';
        fixButtons(actions, run, finding);
        li.appendChild(actions);
      }
    } else {
      const words = document.createElement('span');
      words.className = 'message';
      words.textContent = message;
      li.appendChild(words);
    }
    fragment.appendChild(li);
  }
  // What the provisional run found past the faulty lines, and the
  // service's warnings: no part of the command line's messages.
  for (const f of run.findings) {
    if (f.severity !== 2) continue;
    const li = document.createElement('li');
    li.className = 'finding';
    const button = document.createElement('button');
    button.type = 'button';
    button.className = 'warning';
    button.textContent = `Line ${f.line}: ${f.message}`;
    button.dataset.line = f.line;
    li.appendChild(button);
    if (f.explanation) {
      const words = document.createElement('p');
      words.className = 'why';
      words.textContent = f.explanation;
      li.appendChild(words);
    }
    const actions = document.createElement('p');
    actions.className = 'actions';
    fixButtons(actions, run, f);
    li.appendChild(actions);
    fragment.appendChild(li);
  }
  if (fragment.childNodes.length === 0) {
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

function bytesAndMegabytes(size) {
  return `${size.toLocaleString('en')} bytes (${megabytes(size)})`;
}

function baseOf(name) {
  const component = name.lastIndexOf('/') + 1;
  const dot = name.lastIndexOf('.');
  return dot > component ? name.slice(0, dot) : name;
}

function outputName(suffix) {
  const base = lastRun ? decodeOutput(lastRun.baseName) : baseOf(sourceName());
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
  editor.codes([], false, []);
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
  const value = { name: editor.meta().name, text: editor.text(), crlf: editor.meta().crlf };
  if (exercise) store.saveWork(exercise.id, value);
  else store.save(value);
}

function settle() {
  const done = waiting;
  waiting = [];
  for (const resolve of done) resolve(dirty ? null : lastRun);
}

// The listing of a run, or of its provisional run, in the listing pane,
// the gutter and the map.
function showListing(run) {
  const p = run.provisional;
  const source = p || run;
  let blocked = new Map();
  if (p) {
    const words = new Map();
    for (const d of run.diagnostics) {
      if (!words.has(d.line)) {
        const head = `Line ${d.line}: `;
        const at = d.message.indexOf(head);
        words.set(d.line, at >= 0 ? d.message.slice(at + head.length) : 'an error');
      }
    }
    blocked = new Map(p.blocking.map((line) =>
      [line, `\u25b8 line ${line} is not assembled yet: ${words.get(line) || 'an error'}`]));
  }
  const linked = listing.show(decodeOutput(p ? encoder.encode(p.listing) : run.listing),
                              source.listed, source.diagnostics, blocked);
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
  for (const entry of source.listed) {
    for (let a = entry.address; a < entry.address + entry.count && a < IMAGE_SIZE; a++) {
      storedBy[a].push(entry.line);
    }
  }
  const expected = exercise && exercise.expect && run.status === 0 ? exercise.expect : null;
  map.show(source.image, storedBy, { provisional: p ? p.note : null, expected });
  editor.codes(listing.codes(), !!p, p ? p.blocking : []);
  setText(listingState, p ? p.note : '');
  setText($('map-state'), p ? '(provisional)' : '');
  document.body.classList.toggle('provisional', !!p);
}

// Whether the image is the one the exercise expects.
function check(run) {
  const line = $('check');
  if (!exercise || !exercise.expect) {
    line.hidden = true;
    return '';
  }
  line.hidden = false;
  let text;
  let good = false;
  if (!run || run.status !== 0) {
    text = 'Not checked yet: the image is checked once the source assembles without an error.';
  } else {
    const differ = [];
    for (let a = 0; a < IMAGE_SIZE; a++) {
      if (run.image[a] !== exercise.expect[a]) differ.push(a.toString(16).padStart(2, '0') + 'h');
    }
    good = differ.length === 0;
    text = good ? 'Your image matches the expected one.'
      : `Your image differs from the expected one in ${differ.length} ` +
        `${differ.length === 1 ? 'cell' : 'cells'}, marked on the map: ${differ.join(', ')}.`;
  }
  setText(line, text);
  line.classList.toggle('good', good);
  line.classList.toggle('bad', !good);
  return text;
}

function assembleNow() {
  clearTimeout(timer);
  timer = null;
  save();
  if (!assembler) {
    settle();
    return;
  }
  const text = editor.text();
  const { crlf } = editor.meta();
  const name = sourceName();
  const start = performance.now();
  const bytes = text.length > MAX_SOURCE ? null : encodeSource(text, crlf);
  if (bytes === null || bytes.length > MAX_SOURCE) {
    lastRun = null;
    dirty = false;
    updateDownloads();
    editor.diagnose({ findings: [] });
    const size = bytes ? bytes.length : encodeSource(text, crlf).length;
    const message = `This source is ${bytesAndMegabytes(size)}: the page assembles ` +
                    `sources up to ${bytesAndMegabytes(MAX_SOURCE)}. Make it shorter, or ` +
                    'assemble it with the nibl program.';
    noListing('No listing: the source is too large for the page.',
              'No image: the source is too large for the page.');
    listingState.textContent = '';
    messageOnly(message);
    say(message, true);
    check(null);
    settle();
    return;
  }
  let run;
  try {
    run = runModule(assembler, text, bytes, name, crlf);
  } catch (error) {
    // The module built without exception catching stops for good where
    // the program would report memory running out: start a fresh one.
    restart(error);
    settle();
    return;
  }
  const assembled = performance.now();
  lastRun = run;
  dirty = false;
  restarted = false;
  pointed = '';
  editor.diagnose(run);
  if (run.reachedPass2 || run.provisional) {
    showListing(run);
  } else {
    noListing('No listing: nibl stopped before it could list this source.',
              'No image: nibl stopped before it made one.');
    setText(listingState, '');
  }
  renderMessages(run);
  updateDownloads();
  cursorMoved(cursorLine);
  check(run);
  const took = assembled - start;
  performance.measure('nibl-assemble', { start, end: assembled });
  performance.measure('nibl-run', { start, end: performance.now() });
  // For scripts that time the page: the run is drawn.
  document.dispatchEvent(new Event('nibl-run'));
  const count = run.errors.length;
  if (run.status === 0) {
    // The cells the image holds: a later org may store over a cell.
    const held = new Set();
    for (const l of run.listed) {
      for (let a = l.address; a < l.address + l.count && a < IMAGE_SIZE; a++) held.add(a);
    }
    say(`${name}: assembled without an error; the program holds ${held.size} of the ` +
        `${IMAGE_SIZE} cells (${took.toFixed(1)} ms).`);
  } else if (count > 0) {
    const provisional = run.provisional
      ? ` The listing and the image are provisional ${run.provisional.note.replace(/^\(provisional, |\)$/g, '')}.` : '';
    say(`${name}: ${count} ${count === 1 ? 'error' : 'errors'} in pass ` +
        `${run.reachedPass2 ? 2 : 1}.${provisional}`, true);
  } else {
    say(`${name}: the run failed.`, true);
  }
  settle();
}

// The run of the text now in the editor, for a command the user gave.
function fresh() {
  if (assembler && (dirty || !lastRun)) assembleNow();
  return dirty ? null : lastRun;
}

// The run of the text now in the editor once the pause in typing is
// over, for what asks by itself (completion, hover): it keeps the pause.
function whenFresh() {
  if (!dirty && lastRun) return Promise.resolve(lastRun);
  if (!assembler) return Promise.resolve(null);
  if (timer === null) schedule();
  return new Promise((resolve) => waiting.push(resolve));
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
  const { crlf } = editor.meta();
  download(encodeSource(editor.text(), crlf), fileName(sourceName()), 'text/plain');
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

// One zip of the work on an exercise, named after the exercise and the
// source: the files of the run, and what the check said.
function handIn() {
  if (dirty) assembleNow();
  if (!lastRun || !exercise) return;
  const base = outputName('');
  const files = runFiles(lastRun, base);
  const checked = check(lastRun);
  if (checked) files.push(['check.txt', encoder.encode(checked + '\n')]);
  const task = fileName(baseOf(exercise.name || DEFAULT_NAME));
  const zip = task === base ? `${task}.zip` : `${task}-${base}.zip`;
  download(zipOf(files), zip, 'application/zip');
  say(`Downloaded ${zip} to hand in: ${files.map((f) => f[0]).join(', ')}.`);
}

// ---- Links

function hexImage(image) {
  return Array.from(image, (n) => n.toString(16)).join('');
}

async function share(kind) {
  const base = location.href.split('#')[0];
  const { crlf } = editor.meta();
  const expect = $('expect-input').value.trim();
  if (kind === 'exercise' && expect !== '' && !/^[0-9a-fA-F]{96}$/.test(expect)) {
    say('The expected image is 96 hexadecimal digits, one a cell: the link leaves it out.', true);
  }
  const link = await makeLink(base, kind, editor.meta().name, encodeSource(editor.text(), crlf), {
    task: $('task-input').value.trim(),
    expect: /^[0-9a-fA-F]{96}$/.test(expect) ? expect.toLowerCase() : '',
  });
  shareRow.hidden = false;
  shareRow.dataset.kind = kind;
  $('exercise-form').hidden = kind !== 'exercise';
  $('share-label').textContent = kind === 'exercise' ? 'Exercise link' : 'Share link';
  $('share-note').hidden = location.protocol !== 'file:';
  shareLink.value = link;
  return link;
}

async function shareAndCopy(kind) {
  const link = await share(kind);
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

function showExercise() {
  const on = exercise !== null;
  buttons.back.hidden = !on;
  buttons.handIn.hidden = !on;
  const task = on ? exercise.task : '';
  $('task-pane').hidden = !on || (task === '' && !exercise.expect);
  $('task-text').textContent = task;
  $('task-text').hidden = task === '';
  document.body.classList.toggle('has-expected', on && !!exercise.expect);
  if (!on) notice.hidden = true;
}

// A link in the address bar. A share link's source replaces the editor's,
// and its fragment goes, so that a reload shows what was typed since. An
// exercise link stays: the work done on it is kept by the exercise, and
// opening it again opens that work.
async function openLink() {
  let opened;
  try {
    opened = await readLink(location.hash);
  } catch (error) {
    pin(`This link cannot be opened: ${error.message}. The page shows the source it had.`, true);
    return false;
  }
  if (!opened) return false;
  const decoded = decodeSource(opened.bytes);
  const meta = { name: opened.name, crlf: decoded.crlf };
  if (opened.kind === 'exercise') {
    exercise = { id: opened.id, name: opened.name, text: decoded.text, crlf: decoded.crlf,
                 task: opened.task, expect: opened.expect };
    showExercise();
    const work = store.work(exercise.id);
    if (work && (work.text !== decoded.text || work.name !== opened.name)) {
      editor.reset(work.text, { name: work.name, crlf: !!work.crlf });
      note(embed ? 'You have worked on this exercise before: your version is in the editor.'
        : 'You have worked on this exercise before: your version is in the editor, ' +
          'as you left it. "Start again from the given program" brings back the ' +
          'starting program (and Ctrl+Z your version).');
    } else {
      editor.reset(decoded.text, meta);
      // A frame is small: there the button says it all.
      note(embed ? '' : 'Opened an exercise: its starting program is in the editor, and your ' +
           'work on it is kept in this browser. "Start again from the given program" brings ' +
           'the starting program back at any time.');
    }
  } else {
    editor.replace(decoded.text, meta);
    const keep = new URLSearchParams(location.hash.slice(1)).has('embed') ? '#embed' : '';
    history.replaceState(null, '', location.href.split('#')[0] + keep);
    pin('Opened the source of a share link (Ctrl+Z brings back the one before).');
  }
  return true;
}

// ---- Wiring

// Arrow keys only choose; Enter, or a choice made with the pointer, loads.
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
  let keyed = false;
  const load = () => {
    const example = examples.find((e) => e.name === menu.value);
    if (!example) return;
    userActed();
    editor.replace(example.text, { name: example.name, crlf: false });
    menu.value = '';
    assembleNow();
    say(`Loaded the example ${example.name} (Ctrl+Z brings back the text before, and its name).`);
  };
  menu.addEventListener('keydown', (event) => {
    if (event.key === 'Enter') {
      event.preventDefault();
      keyed = false;
      load();
    } else if (event.key.length === 1 || /^(Arrow|Page|Home|End)/.test(event.key)) {
      keyed = true;
    }
  });
  menu.addEventListener('change', () => {
    if (keyed) {
      keyed = false;
      return;
    }
    load();
  });
  menu.addEventListener('mousedown', () => { keyed = false; });
  return examples;
}

function setFontSize(size) {
  if (!/^\d+$/.test(String(size))) return;
  document.documentElement.style.setProperty('--code-size', `${size}px`);
  document.documentElement.style.setProperty('--line', `${Math.round(size * 1.43)}px`);
  $('font-size').value = String(size);
  editor.view.requestMeasure();
  listing.remeasure();
}

// A file the readers refuse is a damaged dump or simulator file, and is
// not opened, when it is named as one, or when it begins as one does and
// is not named as a source; any other opens as a source.
const IMAGE_NAME = /\.(dmp|fxp)$/i;
const SOURCE_NAME = /\.(asm|s)$/i;

// A dump or simulator file read back into a source in the editor, as
// nibl-dis reads it, named after the file; or its refusal. False for a
// file to open as a source.
function readBack(file, bytes) {
  let back;
  try {
    back = assembler.readBack(bytes, file.name);
  } catch (error) {
    // As for a run: the module stopped, and starts again.
    restart(error);
    return true;
  }
  if (back.status === 0) {
    const name = fileName(baseOf(file.name)) + '.asm';
    editor.replace(decodeSource(back.text).text, { name, crlf: false });
    assembleNow();
    say(`${file.name} read back into ${name}: nibl assembles this source to the same image ` +
        '(Ctrl+Z brings back the text before, and its name).');
    return true;
  }
  const damaged = IMAGE_NAME.test(file.name) || (back.status === 1 && !SOURCE_NAME.test(file.name));
  if (!damaged) return false;
  pin(`${file.name}: ${decodeOutput(back.text)}. It was not opened: the editor keeps its source.`,
      true);
  return true;
}

async function openFile(file) {
  // A file too large for a source is still told from a dump or simulator
  // file by its first bytes.
  const whole = file.size <= MAX_SOURCE;
  const bytes = new Uint8Array(await file.slice(0, whole ? file.size : MAX_SOURCE + 1)
    .arrayBuffer());
  await loaded;
  userActed();
  if (!assembler) {
    say(`${file.name} was not opened: the assembler is not running.`, true);
    return;
  }
  if (readBack(file, bytes)) return;
  if (!whole) {
    say(`${file.name} is ${bytesAndMegabytes(file.size)}: the page assembles sources up to ` +
        `${bytesAndMegabytes(MAX_SOURCE)}. Assemble it with the nibl program.`, true);
    return;
  }
  const decoded = decodeSource(bytes);
  editor.replace(decoded.text, { name: file.name, crlf: decoded.crlf });
  assembleNow();
  const words = [];
  if (decoded.rawBytes > 0) {
    words.push(`${file.name} is not UTF-8: ${decoded.rawBytes} ` +
               `${decoded.rawBytes === 1 ? 'byte that is' : 'bytes that are'} no part of UTF-8 ` +
               'show as their value, like \u27e8e9\u27e9, and stay as they are: the assembler, ' +
               'the downloads and the links get the file\'s own bytes.');
  }
  if (decoded.crlf) {
    words.push(`${words.length ? 'Its' : `${file.name}:`} lines end in CR LF, and are written back so.`);
  }
  if (words.length > 0) pin(words.join(' '), false);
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
    } else if (event.key === 'Escape') {
      for (const menu of menus) {
        if (!menu.open) continue;
        menu.open = false;
        menu.querySelector('summary').focus();
      }
    }
  });
  // Any button the user presses, or a field they change, is an answer to
  // a message that waited for one.
  document.addEventListener('click', (event) => {
    if (event.target.closest && event.target.closest('button, select, input, summary')) userActed();
    for (const menu of menus) {
      if (menu.open && !menu.contains(event.target)) menu.open = false;
    }
  }, true);
  for (const menu of menus) {
    menu.addEventListener('click', (event) => {
      if (event.target.closest('button')) menu.open = false;
    });
  }
  nameInput.addEventListener('input', () => {
    userActed();
    editor.rename(nameInput.value);
  });
  $('skip').addEventListener('click', (event) => {
    event.preventDefault();
    tabs.show('source-pane');
    editor.focus();
  });
  $('assemble').addEventListener('click', assembleNow);
  $('format').addEventListener('click', () => editor.format());
  $('rename').addEventListener('click', () => editor.startRename());
  $('go-to-label').addEventListener('click', () => editor.goToDefinition());
  $('fixes').addEventListener('click', () => editor.showFixes());
  $('download-source').addEventListener('click', downloadSource);
  buttons.all.addEventListener('click', downloadAll);
  buttons.handIn.addEventListener('click', handIn);
  buttons.dump.addEventListener('click', () => downloadOutput('dump', '.dmp'));
  buttons.simulator.addEventListener('click', () => downloadOutput('simulator', '.fxp'));
  buttons.listing.addEventListener('click', () => downloadOutput('listing', '.lst'));
  $('share').addEventListener('click', () => {
    shareAndCopy('share').catch((error) => say(`No share link: ${error.message}.`, true));
  });
  $('exercise').addEventListener('click', () => {
    shareAndCopy('exercise').catch((error) => say(`No exercise link: ${error.message}.`, true));
  });
  for (const id of ['task-input', 'expect-input']) {
    $(id).addEventListener('input', () => {
      share('exercise').catch((error) => say(`No exercise link: ${error.message}.`, true));
    });
  }
  $('expect-current').addEventListener('click', () => {
    if (dirty) assembleNow();
    if (!lastRun || lastRun.status !== 0) {
      say('No image to expect: the source does not assemble without an error.', true);
      return;
    }
    $('expect-input').value = hexImage(lastRun.image);
    share('exercise').catch((error) => say(`No exercise link: ${error.message}.`, true));
  });
  buttons.back.addEventListener('click', () => {
    if (!exercise) return;
    editor.replace(exercise.text, { name: exercise.name, crlf: exercise.crlf });
    assembleNow();
    // In the editor, where Ctrl+Z brings the work back at once.
    editor.focus();
    say('Back to the starting program (Ctrl+Z brings back your version).');
  });
  $('open').addEventListener('change', async (event) => {
    const file = event.target.files[0];
    event.target.value = '';
    if (file) await openFile(file);
  });
  $('font-size').addEventListener('change', (event) => {
    setFontSize(event.target.value);
    store.setFontSize(Number(event.target.value));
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

// The views fill the screen below what stands above them, which changes
// with the notes, the task and the toolbar's rows.
function fitToScreen() {
  const work = document.querySelector('.work');
  const fit = () => {
    const top = work.getBoundingClientRect().top + window.scrollY;
    document.documentElement.style.setProperty('--above', `${Math.ceil(top) + 10}px`);
  };
  const watcher = new ResizeObserver(fit);
  for (const node of [document.querySelector('header'), document.querySelector('.toolbar'),
    shareRow, statusLine, notice, $('task-pane')]) watcher.observe(node);
  window.addEventListener('resize', fit);
  fit();
}

async function start() {
  fitToScreen();
  const examples = buildExamples();
  wire();
  const size = store.fontSize();
  if (size) setFontSize(size);
  const first = examples.find((e) => e.name === 'tour.asm') || examples[0];
  const kept = store.load();
  const initial = kept || (first ? { name: first.name, text: first.text } : { name: '', text: '' });
  editor.reset(initial.text, { name: initial.name, crlf: !!initial.crlf });
  nameInput.value = initial.name;
  await openLink();
  updateDownloads();
  say('Loading the assembler…');
  try {
    assembler = await startModule();
  } catch (error) {
    say(`The assembler could not be loaded: ${error}.`, true);
    isLoaded();
    return;
  }
  isLoaded();
  showReference($('reference'), JSON.parse(assembler.queryJson('reference', 0, '')));
  assembleNow();
  goOffline();
  document.documentElement.dataset.ready = 'true';
}

start();
