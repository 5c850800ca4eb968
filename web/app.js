// The playground page: an editor, the listing, the messages and the image
// map, all from runs of the core built for the browser (nibl.js, read
// through assemble.js). No framework and no server: it works from a static
// server and from a saved file alike.
(function () {
  'use strict';

  // Past this the page would hold several copies of the source and its
  // listing at once; the command line has no such limit.
  const MAX_SOURCE = 1 << 20;
  // A listing this long is drawn only where it is in view, and without the
  // links: a few thousand lines laid out at once take the browser a second.
  const MAX_LINKED_LINES = 5000;
  const PAUSE_MS = 300;
  const DEFAULT_NAME = 'prog.asm';
  const STORE_SOURCE = 'nibl.source';
  const STORE_NAME = 'nibl.name';
  const IMAGE_SIZE = 96;
  const NIBBLES_PER_LINE = 4;

  const $ = (id) => document.getElementById(id);
  const editor = $('source');
  const gutter = $('gutter');
  const marks = $('marks');
  const listingView = $('listing');
  const listingState = $('listing-state');
  const messagesView = $('messages');
  const map = $('map');
  const nameInput = $('name');
  const statusLine = $('status');
  const dumpButton = $('download-dmp');
  const simulatorButton = $('download-fxp');
  const listingButton = $('download-lst');
  const shareRow = $('share-row');
  const shareLink = $('share-link');

  const encoder = new TextEncoder();
  const decoder = new TextDecoder();

  let assembler = null;
  let timer = null;
  let lines = [''];          // the editor's lines, for the gutter
  let lineErrors = new Map(); // line number -> message, of the last run
  let lastRun = null;         // the last run, for the downloads
  let entries = [];           // the shown listing's lines that store nibbles
  let storers = [];           // address -> indices into entries
  let hoverLines = new Set(); // source lines lit from the listing or the map
  let escaped = false;        // Esc was pressed: the next Tab leaves
  let activeEntry = -1;
  let metrics = null;
  let restarted = false;       // the module was started again for this source
  let longListing = null;     // {lines, view} of a listing drawn in view only

  // ---- Messages to the user

  function say(text, bad) {
    statusLine.textContent = text;
    statusLine.classList.toggle('bad', !!bad);
  }

  function sourceName() {
    return nameInput.value !== '' ? nameInput.value : DEFAULT_NAME;
  }

  function megabytes(size) {
    return (size / (1 << 20)).toFixed(1) + ' MB';
  }

  // ---- Keeping the source

  function store() {
    try {
      localStorage.setItem(STORE_SOURCE, editor.value);
      localStorage.setItem(STORE_NAME, nameInput.value);
    } catch (error) {
      // No storage (a private window, a full quota): the page still works.
    }
  }

  function stored() {
    try {
      const source = localStorage.getItem(STORE_SOURCE);
      if (source === null) return null;
      return { source, name: localStorage.getItem(STORE_NAME) || '' };
    } catch (error) {
      return null;
    }
  }

  // Replaces the editor's text so that Undo brings the old text back.
  function replaceSource(text) {
    editor.focus();
    editor.select();
    const done = text === '' ? document.execCommand('delete')
                             : document.execCommand('insertText', false, text);
    if (!done || editor.value !== text) editor.value = text;
    editor.setSelectionRange(0, 0);
    editor.scrollTop = 0;
    editor.scrollLeft = 0;
    sourceChanged();
  }

  // ---- The editor: line numbers, faulty lines and their messages

  function measure() {
    const style = getComputedStyle(editor);
    const probe = document.createElement('span');
    probe.textContent = 'x'.repeat(100);
    probe.style.cssText = 'position:absolute;visibility:hidden;white-space:pre';
    probe.style.font = style.font;
    document.body.appendChild(probe);
    const width = probe.getBoundingClientRect().width / 100;
    probe.remove();
    return {
      line: parseFloat(style.lineHeight) || 20,
      top: parseFloat(style.paddingTop) || 0,
      left: parseFloat(style.paddingLeft) || 0,
      char: width || 8,
    };
  }

  // The column after the line's last character, with tabs every 8.
  function columns(line) {
    let column = 0;
    for (let i = 0; i < line.length; i++) {
      column = line.charCodeAt(i) === 9 ? (column >> 3 << 3) + 8 : column + 1;
    }
    return column;
  }

  function band(className, top) {
    const div = document.createElement('div');
    div.className = className;
    div.style.top = top + 'px';
    return div;
  }

  // Only the lines in view are drawn, so a long source costs no more.
  function paintEditor() {
    if (!metrics) metrics = measure();
    const { line, top: padTop, left: padLeft, char } = metrics;
    const scrollTop = editor.scrollTop;
    const first = Math.max(0, Math.floor((scrollTop - padTop) / line));
    const last = Math.min(lines.length,
                          Math.ceil((scrollTop + editor.clientHeight) / line) + 1);
    const digits = String(lines.length).length;
    gutter.style.width = (digits * char + 24) + 'px';
    const numbers = document.createDocumentFragment();
    const layer = document.createDocumentFragment();
    for (let i = first; i < last; i++) {
      const number = i + 1;
      const y = padTop + i * line - scrollTop;
      const cell = band('', y);
      cell.textContent = number;
      cell.dataset.line = number;
      const message = lineErrors.get(number);
      if (message !== undefined) {
        cell.className = 'error';
        cell.title = message;
        layer.appendChild(band('error', y));
        const note = band('note', y);
        note.style.left = (padLeft + (columns(lines[i]) + 3) * char -
                           editor.scrollLeft) + 'px';
        note.textContent = message;
        note.dataset.line = number;
        layer.appendChild(note);
      }
      if (hoverLines.has(number)) layer.appendChild(band('hover', y));
      numbers.appendChild(cell);
    }
    gutter.replaceChildren(numbers);
    marks.replaceChildren(layer);
  }

  let paintPending = false;
  function repaintEditor() {
    if (paintPending) return;
    paintPending = true;
    requestAnimationFrame(() => {
      paintPending = false;
      paintEditor();
    });
  }

  function lineStart(number) {
    let offset = 0;
    for (let i = 0; i < number - 1 && i < lines.length; i++) {
      offset += lines[i].length + 1;
    }
    return offset;
  }

  // Puts the cursor at the start of the line and brings it into view.
  function goToLine(number) {
    const offset = lineStart(number);
    editor.focus();
    editor.setSelectionRange(offset, offset);
    if (!metrics) metrics = measure();
    const y = metrics.top + (number - 1) * metrics.line;
    if (y < editor.scrollTop || y + metrics.line > editor.scrollTop + editor.clientHeight) {
      editor.scrollTop = Math.max(0, y - editor.clientHeight / 3);
    }
    editor.scrollLeft = 0;
    paintEditor();
  }

  function insertText(text) {
    if (!document.execCommand('insertText', false, text)) {
      editor.setRangeText(text, editor.selectionStart, editor.selectionEnd, 'end');
      sourceChanged();
    }
  }

  // ---- The listing and the map

  function setHover(lit) {
    for (const node of listingView.querySelectorAll('.hover')) node.classList.remove('hover');
    for (const node of map.querySelectorAll('td.hover')) node.classList.remove('hover');
    hoverLines = new Set();
    if (lit) {
      for (const index of lit) {
        const entry = entries[index];
        for (const node of entry.nodes) node.classList.add('hover');
        for (let a = entry.address; a < entry.address + entry.count; a++) {
          map.querySelector(`td[data-address="${a}"]`).classList.add('hover');
        }
        hoverLines.add(entry.line);
      }
    }
    repaintEditor();
  }

  function renderListing(text, listed) {
    const shown = text.split('\n');
    if (shown[shown.length - 1] === '') shown.pop();
    // Each listed line takes one listing line, and one more for every four
    // nibbles past the first four.
    let at = 0;
    const spans = listed.map((entry) => {
      const count = Math.max(0, entry.count);
      const taken = 1 + Math.max(0, Math.ceil((count - NIBBLES_PER_LINE) / NIBBLES_PER_LINE));
      const span = { ...entry, count, first: at, taken, nodes: [] };
      at += taken;
      return span;
    });
    const linked = at === shown.length && shown.length <= MAX_LINKED_LINES;
    listingView.classList.remove('stale');
    entries = [];
    activeEntry = -1;
    longListing = null;
    if (!linked) {
      drawLongListing(shown);
      return false;
    }
    const fragment = document.createDocumentFragment();
    const nodes = shown.map((line) => {
      const div = document.createElement('div');
      div.textContent = line;
      fragment.appendChild(div);
      return div;
    });
    for (const span of spans) {
      if (span.count === 0) continue;
      const index = entries.length;
      for (let i = span.first; i < span.first + span.taken; i++) {
        nodes[i].classList.add('linked');
        nodes[i].dataset.entry = index;
        span.nodes.push(nodes[i]);
      }
      entries.push(span);
    }
    listingView.replaceChildren(fragment);
    return true;
  }

  function drawLongListing(shown) {
    if (!metrics) metrics = measure();
    let widest = 0;
    for (const line of shown) widest = Math.max(widest, columns(line));
    const spacer = document.createElement('div');
    spacer.className = 'spacer';
    spacer.style.height = shown.length * metrics.line + 'px';
    spacer.style.width = widest * metrics.char + 'px';
    const view = document.createElement('div');
    view.className = 'in-view';
    listingView.replaceChildren(spacer, view);
    longListing = { lines: shown, view };
    paintLongListing();
  }

  function paintLongListing() {
    if (!longListing) return;
    const { line, top } = metrics;
    const first = Math.max(0, Math.floor((listingView.scrollTop - top) / line) - 10);
    const last = Math.min(longListing.lines.length,
                          Math.ceil((listingView.scrollTop + listingView.clientHeight) / line) + 10);
    longListing.view.style.top = top + first * line + 'px';
    longListing.view.textContent = longListing.lines.slice(first, last).join('\n');
  }

  function buildMap() {
    const head = document.createElement('tr');
    head.appendChild(document.createElement('th'));
    for (let column = 0; column < 16; column++) {
      const th = document.createElement('th');
      th.scope = 'col';
      th.textContent = column.toString(16);
      head.appendChild(th);
    }
    map.appendChild(head);
    for (let row = 0; row < IMAGE_SIZE / 16; row++) {
      const tr = document.createElement('tr');
      const th = document.createElement('th');
      th.scope = 'row';
      th.textContent = (row * 16).toString(16).padStart(2, '0') + ':';
      tr.appendChild(th);
      for (let column = 0; column < 16; column++) {
        const td = document.createElement('td');
        td.dataset.address = row * 16 + column;
        td.tabIndex = row === 0 && column === 0 ? 0 : -1;
        td.textContent = 'f';
        tr.appendChild(td);
      }
      map.appendChild(tr);
    }
  }

  function renderMap(image, listed) {
    // The links need the listing's lines; which lines stored where does not.
    storers = Array.from({ length: IMAGE_SIZE }, () => []);
    entries.forEach((entry, index) => {
      for (let a = entry.address; a < entry.address + entry.count && a < IMAGE_SIZE; a++) {
        storers[a].push(index);
      }
    });
    const storedBy = Array.from({ length: IMAGE_SIZE }, () => []);
    for (const entry of listed) {
      for (let a = entry.address; a < entry.address + entry.count && a < IMAGE_SIZE; a++) {
        storedBy[a].push(entry.line);
      }
    }
    map.classList.remove('stale');
    for (const td of map.querySelectorAll('td')) {
      const address = Number(td.dataset.address);
      const value = image[address].toString(16);
      const by = storedBy[address];
      td.textContent = value;
      td.classList.toggle('stored', by.length > 0);
      const where = address.toString(16).padStart(2, '0') + 'h';
      td.title = by.length > 0 ? `${where}: ${value}, stored by line ${by.join(', ')}`
                               : `${where}: ${value}`;
      td.setAttribute('aria-label', td.title);
    }
  }

  function cellOf(node) {
    return node && node.closest ? node.closest('td[data-address]') : null;
  }

  function moveInMap(td, key) {
    const address = Number(td.dataset.address);
    const moves = {
      ArrowLeft: -1, ArrowRight: 1, ArrowUp: -16, ArrowDown: 16,
      Home: -(address % 16), End: 15 - (address % 16),
    };
    if (!(key in moves)) return false;
    const target = address + moves[key];
    if (target < 0 || target >= IMAGE_SIZE) return true;
    const next = map.querySelector(`td[data-address="${target}"]`);
    td.tabIndex = -1;
    next.tabIndex = 0;
    next.focus();
    return true;
  }

  function lightCell(td, scroll) {
    const lit = storers[Number(td.dataset.address)] || [];
    setHover(lit);
    if (scroll && lit.length > 0) entries[lit[0]].nodes[0].scrollIntoView({ block: 'nearest' });
  }

  function activate(index) {
    activeEntry = index;
    for (const node of listingView.querySelectorAll('.active')) node.classList.remove('active');
    if (index < 0) return;
    const entry = entries[index];
    for (const node of entry.nodes) node.classList.add('active');
    entry.nodes[0].scrollIntoView({ block: 'nearest' });
    setHover([index]);
  }

  // ---- Messages

  function renderMessages(text, name) {
    const shown = text.split('\n');
    if (shown[shown.length - 1] === '') shown.pop();
    const prefix = `nibl: ${name}: Line `;
    const fragment = document.createDocumentFragment();
    for (const message of shown) {
      const li = document.createElement('li');
      const match = message.startsWith(prefix) &&
                    /^(\d+): /.exec(message.slice(prefix.length));
      if (match) {
        const button = document.createElement('button');
        button.type = 'button';
        button.textContent = message;
        button.dataset.line = match[1];
        button.title = `Go to line ${match[1]}`;
        li.appendChild(button);
      } else {
        li.textContent = message;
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
  }

  // ---- A run

  function outputName(suffix) {
    const base = lastRun ? decoder.decode(lastRun.baseName)
                         : sourceName().replace(/\.[^./]*$/, '');
    // The command line writes BASE.dmp beside the source; the download is
    // that file's own name.
    return base.slice(base.lastIndexOf('/') + 1) + suffix;
  }

  function updateDownloads() {
    const clean = lastRun !== null && lastRun.status === 0;
    dumpButton.disabled = !clean;
    simulatorButton.disabled = !clean;
    listingButton.disabled = lastRun === null || !reachedPass2(lastRun);
    dumpButton.textContent = 'Download ' + outputName('.dmp');
    simulatorButton.textContent = 'Download ' + outputName('.fxp');
  }

  function reachedPass2(run) {
    return run.status === 0 || run.errors.some((e) => e.pass === 2);
  }

  function keepStale(reason) {
    listingState.classList.remove('info');
    listingView.classList.add('stale');
    map.classList.add('stale');
    listingState.textContent = reason;
  }

  function assembleNow() {
    clearTimeout(timer);
    timer = null;
    store();
    if (!assembler) return;
    const bytes = encoder.encode(editor.value);
    const name = sourceName();
    if (bytes.length > MAX_SOURCE) {
      lastRun = null;
      lineErrors = new Map();
      updateDownloads();
      keepStale('(the last one, dimmed: the source is too large)');
      const text = `This source is ${megabytes(bytes.length)}: the page assembles ` +
                   `sources up to ${megabytes(MAX_SOURCE)}. Make it shorter, or ` +
                   `assemble it with the nibl program.`;
      renderMessages(text, name);
      say(text, true);
      paintEditor();
      return;
    }
    const start = performance.now();
    let run;
    try {
      run = assembler.assemble(bytes, name);
    } catch (error) {
      // The module built without exception catching stops for good where
      // the program would report memory running out: start a fresh one.
      restart(error);
      return;
    }
    const assembled = performance.now();
    lastRun = run;
    restarted = false;
    const pass2 = reachedPass2(run);
    lineErrors = new Map();
    for (const error of run.errors) {
      if (!lineErrors.has(error.line)) {
        lineErrors.set(error.line, assembler.errorMessage(error.code) + '.');
      }
    }
    let linked = false;
    if (pass2) {
      linked = renderListing(decoder.decode(run.listing), run.listed);
      renderMap(run.image, run.listed);
      listingState.textContent = '';
      listingState.classList.remove('info');
    } else {
      keepStale('(the last one, dimmed: pass 1 found errors, so there is no new listing)');
    }
    renderMessages(decoder.decode(run.messages), name);
    updateDownloads();
    setHover(null);
    paintEditor();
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
          `${pass2 ? 2 : 1}.`, true);
    } else {
      say(`${name}: the run failed.`, true);
    }
    if (pass2 && !linked && run.listed.length > 0) {
      listingState.textContent = '(drawn where it is in view; too long to link with the map)';
      listingState.classList.add('info');
    }
  }

  // Once per source: a source that stops it again waits for an edit.
  function restart(error) {
    const again = !restarted;
    restarted = true;
    assembler = null;
    lastRun = null;
    updateDownloads();
    keepStale('(the last one, dimmed: the assembler stopped)');
    say(`The assembler stopped (${error}). ` +
        (again ? 'It starts again and assembles the source once more.'
               : 'It stopped twice on this source; change it to try again.'), true);
    createNibl().then((instance) => {
      assembler = niblAssembler(instance);
      if (again) assembleNow();
    }, (failure) => say(`The assembler could not start again: ${failure}.`, true));
  }

  function schedule() {
    // A link made before carries the program as it was then.
    shareRow.hidden = true;
    clearTimeout(timer);
    timer = setTimeout(assembleNow, PAUSE_MS);
  }

  function sourceChanged() {
    restarted = false;
    lines = editor.value.split('\n');
    paintEditor();
    schedule();
  }

  function download(bytes, name) {
    const url = URL.createObjectURL(new Blob([bytes], { type: 'application/octet-stream' }));
    const link = document.createElement('a');
    link.href = url;
    link.download = name;
    document.body.appendChild(link);
    link.click();
    link.remove();
    setTimeout(() => URL.revokeObjectURL(url), 60000);
  }

  function downloadOutput(which, suffix) {
    // What was typed since the last run is in the file too.
    if (timer !== null) assembleNow();
    if (lastRun && (lastRun.status === 0 || (which === 'listing' && reachedPass2(lastRun)))) {
      download(lastRun[which], outputName(suffix));
    }
  }

  // ---- Share links: the source, deflated, in the fragment

  function base64url(bytes) {
    let binary = '';
    for (let i = 0; i < bytes.length; i += 0x8000) {
      binary += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
    }
    return btoa(binary).replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '');
  }

  function unbase64url(text) {
    const binary = atob(text.replace(/-/g, '+').replace(/_/g, '/'));
    const bytes = new Uint8Array(binary.length);
    for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
    return bytes;
  }

  async function deflate(bytes) {
    const stream = new Blob([bytes]).stream().pipeThrough(new CompressionStream('deflate-raw'));
    return new Uint8Array(await new Response(stream).arrayBuffer());
  }

  // Stops past the page's limit, so that a crafted link cannot fill memory.
  async function inflate(bytes) {
    const reader = new Blob([bytes]).stream()
      .pipeThrough(new DecompressionStream('deflate-raw')).getReader();
    const parts = [];
    let size = 0;
    for (;;) {
      const { done, value } = await reader.read();
      if (done) break;
      size += value.length;
      if (size > MAX_SOURCE) {
        reader.cancel();
        throw new Error(`it holds more than ${megabytes(MAX_SOURCE)}`);
      }
      parts.push(value);
    }
    return new Uint8Array(await new Blob(parts).arrayBuffer());
  }

  async function share() {
    const packed = await deflate(encoder.encode(editor.value));
    const link = location.href.split('#')[0] + '#name=' +
                 encodeURIComponent(nameInput.value) + '&deflate=' + base64url(packed);
    shareRow.hidden = false;
    shareLink.value = link;
    shareLink.focus();
    shareLink.select();
    try {
      await navigator.clipboard.writeText(link);
      say('The share link is copied: whoever opens it gets this source.');
    } catch (error) {
      say('Copy the share link below: whoever opens it gets this source.');
    }
  }

  // A share link in the address bar: its source replaces the editor's, and
  // the fragment goes, so that a reload shows what was typed since.
  async function openShared() {
    const params = new URLSearchParams(location.hash.slice(1));
    if (!params.has('deflate')) return false;
    try {
      const text = decoder.decode(await inflate(unbase64url(params.get('deflate'))));
      nameInput.value = params.get('name') || '';
      replaceSource(text);
      history.replaceState(null, '', location.href.split('#')[0]);
      say('Opened the source of a share link (Ctrl+Z brings back the one before).');
      return true;
    } catch (error) {
      say(`This share link cannot be opened: ${error.message}.`, true);
      return false;
    }
  }

  // ---- Wiring

  function buildExamples() {
    const menu = $('examples');
    const examples = typeof NIBL_EXAMPLES !== 'undefined' ? NIBL_EXAMPLES : [];
    examples.forEach((example, index) => {
      const option = document.createElement('option');
      option.value = String(index);
      option.textContent = example.name;
      menu.appendChild(option);
    });
    menu.addEventListener('change', () => {
      const example = examples[Number(menu.value)];
      if (!example || menu.value === '') return;
      nameInput.value = example.name;
      replaceSource(example.text);
      menu.value = '';
      assembleNow();
      say(`Loaded the example ${example.name} (Ctrl+Z brings back the text before).`);
    });
    return examples;
  }

  function wire() {
    editor.addEventListener('input', sourceChanged);
    editor.addEventListener('scroll', repaintEditor);
    editor.addEventListener('focus', () => { escaped = false; });
    editor.addEventListener('keydown', (event) => {
      if (event.key === 'Escape') {
        escaped = true;
        return;
      }
      if (event.key === 'Tab' && !escaped && !event.shiftKey && !event.ctrlKey &&
          !event.altKey && !event.metaKey) {
        event.preventDefault();
        insertText('\t');
      }
      if (event.key !== 'Shift') escaped = false;
    });
    editor.addEventListener('paste', (event) => {
      const text = event.clipboardData ? event.clipboardData.getData('text/plain') : '';
      if (text.length > 4 * MAX_SOURCE) {
        event.preventDefault();
        say(`That text is ${megabytes(text.length)}: the page assembles sources up to ` +
            `${megabytes(MAX_SOURCE)}. Assemble it with the nibl program.`, true);
      }
    });
    document.addEventListener('keydown', (event) => {
      if (event.key === 'Enter' && (event.ctrlKey || event.metaKey)) {
        event.preventDefault();
        assembleNow();
      }
    });
    nameInput.addEventListener('input', schedule);
    $('assemble').addEventListener('click', assembleNow);
    dumpButton.addEventListener('click', () => downloadOutput('dump', '.dmp'));
    simulatorButton.addEventListener('click', () => downloadOutput('simulator', '.fxp'));
    listingButton.addEventListener('click', () => downloadOutput('listing', '.lst'));
    listingView.addEventListener('scroll', () => {
      if (longListing) requestAnimationFrame(paintLongListing);
    });
    $('share').addEventListener('click', () => {
      share().catch((error) => say(`No share link: ${error.message}.`, true));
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
      replaceSource(await file.text());
      assembleNow();
    });
    window.addEventListener('hashchange', () => {
      openShared().then((opened) => { if (opened) assembleNow(); });
    });
    window.addEventListener('pagehide', store);
    window.addEventListener('resize', () => {
      metrics = null;
      repaintEditor();
    });

    messagesView.addEventListener('click', (event) => {
      const button = event.target.closest('button[data-line]');
      if (button) goToLine(Number(button.dataset.line));
    });

    listingView.addEventListener('mouseover', (event) => {
      const node = event.target.closest('[data-entry]');
      setHover(node ? [Number(node.dataset.entry)] : null);
    });
    listingView.addEventListener('mouseleave', () => setHover(null));
    listingView.addEventListener('click', (event) => {
      const node = event.target.closest('[data-entry]');
      if (node && getSelection().isCollapsed) goToLine(entries[Number(node.dataset.entry)].line);
    });
    listingView.addEventListener('keydown', (event) => {
      if (entries.length === 0) return;
      if (event.key === 'ArrowDown' || event.key === 'ArrowUp') {
        event.preventDefault();
        const step = event.key === 'ArrowDown' ? 1 : -1;
        activate(Math.min(entries.length - 1, Math.max(0, activeEntry + step)));
      } else if (event.key === 'Enter' && activeEntry >= 0) {
        event.preventDefault();
        goToLine(entries[activeEntry].line);
      }
    });
    listingView.addEventListener('blur', () => {
      activate(-1);
      setHover(null);
    });

    map.addEventListener('mouseover', (event) => {
      const td = cellOf(event.target);
      if (td) lightCell(td, false);
    });
    map.addEventListener('mouseleave', () => setHover(null));
    map.addEventListener('focusin', (event) => {
      const td = cellOf(event.target);
      if (td) lightCell(td, true);
    });
    map.addEventListener('focusout', () => setHover(null));
    map.addEventListener('click', (event) => {
      const td = cellOf(event.target);
      const lit = td ? storers[Number(td.dataset.address)] : null;
      if (lit && lit.length > 0) goToLine(entries[lit[0]].line);
    });
    map.addEventListener('keydown', (event) => {
      const td = cellOf(event.target);
      if (!td) return;
      if (moveInMap(td, event.key)) {
        event.preventDefault();
      } else if (event.key === 'Enter') {
        const lit = storers[Number(td.dataset.address)];
        if (lit && lit.length > 0) {
          event.preventDefault();
          goToLine(entries[lit[0]].line);
        }
      }
    });
  }

  async function start() {
    buildMap();
    const examples = buildExamples();
    wire();
    const kept = stored();
    const first = examples.find((e) => e.name === 'tour.asm') || examples[0];
    if (kept) {
      nameInput.value = kept.name;
      editor.value = kept.source;
    } else if (first) {
      nameInput.value = first.name;
      editor.value = first.text;
    }
    lines = editor.value.split('\n');
    updateDownloads();
    paintEditor();
    await openShared();
    say('Loading the assembler…');
    try {
      assembler = niblAssembler(await createNibl());
    } catch (error) {
      say(`The assembler could not be loaded: ${error}.`, true);
      return;
    }
    assembleNow();
    document.documentElement.dataset.ready = 'true';
  }

  start();
})();
