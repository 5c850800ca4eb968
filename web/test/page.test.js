// The page in the system's Chromium, headless, served from 127.0.0.1 and
// opened from a file: what it shows and lets the user download must be
// what the native program prints and writes, and what the native language
// service answers. Screenshots go to the build tree; the page's figures go
// to bench/RESULTS.md.
'use strict';
const assert = require('assert');
const fs = require('fs');
const http = require('http');
const os = require('os');
const path = require('path');
const zlib = require('zlib');
const crypto = require('crypto');
const { chromium } = require('playwright-core');
const { unzipSync } = require('fflate');
const { repo, webDir, runNative, nativeService, applyEdits } = require('./common');
const bench = require('./bench');

const artifacts = path.resolve(process.env.NIBL_ARTIFACTS || path.join(webDir, '..', 'screenshots'));
fs.mkdirSync(artifacts, { recursive: true });
const AXE = require.resolve('axe-core/axe.min.js');

function findChromium() {
  if (process.env.CHROMIUM) return process.env.CHROMIUM;
  for (const dir of (process.env.PATH || '').split(path.delimiter)) {
    for (const name of ['chromium', 'chromium-browser']) {
      const file = path.join(dir, name);
      try {
        fs.accessSync(file, fs.constants.X_OK);
        return file;
      } catch (error) {
        // not here
      }
    }
  }
  throw new Error('no chromium on PATH (set CHROMIUM to its path)');
}

const TYPES = { '.html': 'text/html; charset=utf-8', '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8', '.txt': 'text/plain; charset=utf-8',
  '.svg': 'image/svg+xml', '.webmanifest': 'application/manifest+json' };

// Every body the server sent: what the browser downloaded.
const served = [];

// The built page as any static server would give it. `overrides` maps a
// path to a function of the file's text, for a build that differs.
function serve(overrides) {
  const server = http.createServer((request, response) => {
    let file = decodeURIComponent(new URL(request.url, 'http://x').pathname);
    if (file.endsWith('/')) file += 'index.html';
    const full = path.join(webDir, path.normalize(file));
    // A page of the test's own, such as a course page that frames the page.
    if (overrides[file] && !fs.existsSync(full)) {
      response.writeHead(200, { 'content-type': TYPES[path.extname(full)] || 'text/plain' });
      response.end(overrides[file](null));
      return;
    }
    if (!full.startsWith(webDir + path.sep) || !fs.existsSync(full) ||
        !fs.statSync(full).isFile()) {
      response.writeHead(404).end();
      return;
    }
    const change = overrides[file];
    const body = change ? Buffer.from(change(fs.readFileSync(full, 'utf8'))) : fs.readFileSync(full);
    // As a static server answers: a file the browser holds already costs
    // no body.
    const tag = `"${crypto.createHash('sha256').update(body).digest('hex').slice(0, 16)}"`;
    if (request.headers['if-none-match'] === tag) {
      response.writeHead(304, { etag: tag, 'cache-control': 'no-cache' }).end();
      return;
    }
    response.writeHead(200, { 'content-type': TYPES[path.extname(full)] ||
                                              'application/octet-stream',
                              'cache-control': 'no-cache', etag: tag });
    served.push({ path: file, raw: body.length, gzip: zlib.gzipSync(body).length });
    response.end(body);
  });
  return new Promise((resolve) => {
    server.listen(0, '127.0.0.1', () => resolve(server));
  });
}

const examplesDir = path.join(repo, 'examples');
const exampleNames = fs.readdirSync(examplesDir).filter((n) => n.endsWith('.asm')).sort();
const tourBytes = fs.readFileSync(path.join(examplesDir, 'tour.asm'));

// ---- Reading the page

// Brings a view beside the source to the screen by its tab, as a user
// would: 'listing', 'messages' or 'reference'.
async function showView(page, view) {
  const tab = `#tab-${view}`;
  if (await page.isVisible(tab) && (await page.getAttribute(tab, 'aria-selected')) !== 'true') {
    await page.click(tab);
  }
}

// A button under one of the toolbar's menus: Download, or Share for the
// links.
async function clickMenu(page, menu, selector) {
  if (!(await page.evaluate((m) => document.getElementById(m).open, menu))) {
    await page.click(`#${menu} summary`);
  }
  await page.click(selector);
}
const clickDownload = (page, selector) => clickMenu(page, 'downloads', selector);

const source = (page) => page.evaluate(() => window.niblEditor.state.doc.toString());

// Puts a text in the editor as one edit, as a paste would.
async function setSource(page, text) {
  await page.evaluate((t) => {
    const view = window.niblEditor;
    view.dispatch({ changes: { from: 0, to: view.state.doc.length, insert: t } });
  }, text);
}

// The whole listing, as its rows are drawn while it scrolls through, the
// markers of dropped lines apart.
async function listingRows(page) {
  const was = await page.evaluate(() => {
    const tab = document.querySelector('#tabs [aria-selected="true"]');
    return tab ? tab.id : null;
  });
  await showView(page, 'listing');
  const rows = await readRows(page);
  // The view the user had comes back.
  if (was && was !== 'tab-listing' && await page.isVisible('#' + was)) await page.click('#' + was);
  return rows;
}

async function readRows(page) {
  return page.evaluate(async () => {
    const listing = document.getElementById('listing');
    const rows = new Map();
    const height = parseFloat(getComputedStyle(listing).lineHeight);
    const count = Math.round(listing.querySelector('.spacer').offsetHeight / height);
    for (let top = 0; ; top += listing.clientHeight) {
      listing.scrollTop = top;
      listing.dispatchEvent(new Event('scroll'));
      await new Promise((resolve) => requestAnimationFrame(resolve));
      for (const div of listing.querySelectorAll('.rows > div')) {
        rows.set(Number(div.dataset.row), { text: div.textContent, dropped: div.classList.contains('dropped'),
                                            line: div.dataset.line });
      }
      if (top + listing.clientHeight >= listing.scrollHeight) break;
    }
    listing.scrollTop = 0;
    const list = [];
    for (let i = 0; i < count; i++) list.push(rows.get(i));
    return list;
  });
}

async function shown(page) {
  const rows = await listingRows(page);
  const lines = rows.filter((r) => !r.dropped).map((r) => r.text);
  const view = await page.evaluate(() => {
    const messages = Array.from(document.querySelectorAll('#messages .message'), (m) => m.textContent);
    const listing = document.getElementById('listing');
    return {
      messages: messages.length > 0 ? messages.join('\n') + '\n' : '',
      empty: listing.classList.contains('empty') ? listing.querySelector('.listing-empty').textContent : null,
      name: document.getElementById('name').value,
      status: document.getElementById('status').textContent,
    };
  });
  return { ...view, listing: lines.length > 0 ? lines.join('\n') + '\n' : '', rows,
           source: await source(page) };
}

async function waitRun(page, before) {
  await page.waitForFunction((b) => performance.getEntriesByName('nibl-run').length > b, before);
}

const runs = (page) => page.evaluate(() => performance.getEntriesByName('nibl-run').length);

async function loadExample(page, name) {
  const count = await runs(page);
  await page.selectOption('#examples', name);
  await waitRun(page, count);
}

// Types into the editor and waits for the run that follows.
async function typeAndRun(page, keys) {
  const count = await runs(page);
  await page.keyboard.type(keys);
  await page.keyboard.press('Control+Enter');
  await waitRun(page, count);
}

function sameText(actual, expected, what) {
  assert.strictEqual(actual, Buffer.from(expected).toString('utf8'), what);
}

// The offset in bytes of a text's first `needle`, and in UTF-16 units.
function byteOffset(text, needle) {
  const at = text.indexOf(needle);
  assert.ok(at >= 0, `no ${needle}`);
  return Buffer.byteLength(text.slice(0, at));
}

async function cursorAt(page) {
  return page.evaluate(() => {
    const state = window.niblEditor.state;
    const head = state.selection.main.head;
    return { head, line: state.doc.lineAt(head).number, text: state.doc.lineAt(head).text,
             selected: state.sliceDoc(state.selection.main.from, state.selection.main.to) };
  });
}

// Places the cursor in the editor at a UTF-16 position.
async function putCursor(page, position) {
  await page.evaluate((p) => {
    window.niblEditor.focus();
    window.niblEditor.dispatch({ selection: { anchor: p } });
  }, position);
}

// Whether a source line is drawn inside the editor's scroller.
async function lineInView(page, number) {
  return page.evaluate((n) => {
    const view = window.niblEditor;
    const line = view.state.doc.line(n);
    const block = view.lineBlockAt(line.from);
    const top = view.scrollDOM.scrollTop;
    return block.top >= top - 1 && block.bottom <= top + view.scrollDOM.clientHeight + 1;
  }, number);
}

async function rowInView(page, selector) {
  return page.evaluate((s) => {
    const listing = document.getElementById('listing');
    const row = listing.querySelector(s);
    if (!row) return false;
    const a = row.getBoundingClientRect();
    const b = listing.getBoundingClientRect();
    return a.top >= b.top - 1 && a.bottom <= b.bottom + 1;
  }, selector);
}

async function axe(page, state) {
  await page.addScriptTag({ path: AXE });
  const result = await page.evaluate(() => window.axe.run(document, { resultTypes: ['violations'] }));
  const violations = result.violations.map((v) =>
    `${v.id}: ${v.help} (${v.nodes.slice(0, 3).map((n) => n.target.join(' ')).join('; ')})`);
  assert.deepStrictEqual(violations, [], `axe-core in the state "${state}"`);
}

async function screenshot(page, name) {
  await page.screenshot({ path: path.join(artifacts, name + '.png'), fullPage: true });
}

// ---- What the page does

async function checkExamples(page, how) {
  const options = await page.$$eval('#examples option', (list) =>
    list.filter((o) => o.value !== '').map((o) => ({ name: o.value, text: o.textContent })));
  assert.strictEqual(options[0].name, 'tour.asm', `${how}: tour.asm is not the first example`);
  assert.deepStrictEqual(options.map((o) => o.name).sort(), exampleNames);
  for (const { name, text } of options) {
    const bytes = fs.readFileSync(path.join(examplesDir, name));
    // The description is the first comment's, after the file's name.
    const comment = /^;\s*(.*)$/m.exec(bytes.toString())[1].replace(/^\S+\s+-\s+/, '');
    assert.strictEqual(text, `${name}: ${comment}`, `${how}: the description of ${name}`);
    await loadExample(page, name);
    const view = await shown(page);
    const native = runNative(bytes, name);
    assert.strictEqual(view.source, bytes.toString('utf8'), `${how}: ${name} in the editor`);
    sameText(view.listing, native.listing, `${how}: the listing of ${name}`);
    sameText(view.messages, native.messages, `${how}: the messages of ${name}`);
  }
}

// A file with CR LF line ends: the editor keeps each byte, the run and
// the downloaded source are the file's.
async function openFile(page) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'nibl-open-'));
  const file = path.join(dir, 'counter.asm');
  const bytes = Buffer.from(fs.readFileSync(path.join(examplesDir, 'counter.asm'), 'utf8')
    .replace(/\n/g, '\r\n'));
  fs.writeFileSync(file, bytes);
  const count = await runs(page);
  await page.setInputFiles('#open', file);
  await waitRun(page, count);
  const view = await shown(page);
  assert.strictEqual(view.name, 'counter.asm');
  const native = runNative(bytes, 'counter.asm');
  sameText(view.listing, native.listing, 'an opened file with CR LF');
  sameText(view.messages, native.messages, 'an opened file with CR LF');
  const [download] = await Promise.all([page.waitForEvent('download'), clickDownload(page, '#download-source')]);
  assert.strictEqual(download.suggestedFilename(), 'counter.asm');
  assert.ok(fs.readFileSync(await download.path()).equals(bytes), 'the downloaded source');
  fs.rmSync(dir, { recursive: true, force: true });
}

// The listing, the map and the gutter while pass 1 fails: the native
// service's provisional run, each line it waits for shown as faulty.
async function checkProvisional(page, bytes, name, view) {
  view = view || await shown(page);
  const p = JSON.parse(nativeService(bytes, name, [['provisional', 0, '']]).answers[0]);
  assert.ok(p && p.blocking.length > 0, 'no provisional run');
  const rows = p.listing.split('\n');
  rows.pop();
  const kept = [];
  let at = 0;
  for (let i = 0; i < p.listed.length; i += 3) {
    const count = Math.max(0, p.listed[i + 2]);
    const span = count > 4 ? Math.ceil(count / 4) : 1;
    if (!p.blocking.includes(p.listed[i])) kept.push(...rows.slice(at, at + span));
    at += span;
  }
  assert.strictEqual(at, rows.length, 'the provisional listed lines');
  assert.strictEqual(view.listing, kept.map((r) => r + '\n').join(''), 'the provisional listing');
  const marked = view.rows.filter((r) => r.dropped).map((r) => Number(r.line));
  for (const line of p.blocking) assert.ok(marked.includes(line), `line ${line} is not marked`);
  assert.ok(view.rows.some((r) => r.dropped && /not assembled yet/.test(r.text)));
  assert.match(await page.textContent('#listing-state'), /provisional, until line/);
  assert.ok(await page.isVisible('#map') && await page.$eval('#map', (m) => m.classList.contains('provisional')),
            'the map is not shown as provisional');
  const cells = await page.$$eval('#map td', (tds) => tds.map((t) => t.textContent).join(''));
  assert.strictEqual(cells, p.image, 'the provisional image');
  const blocked = await page.$$eval('.cm-nibl-codes .blocked', (l) => l.length);
  assert.ok(blocked >= 1, 'the gutter does not mark the faulty line');
  assert.ok(await page.isDisabled('#download-dmp') && await page.isDisabled('#download-lst'),
            'downloads are on while pass 1 fails');
  return p;
}

async function diagnosticAt(page, needle) {
  return page.evaluate((n) => Array.from(document.querySelectorAll('.cm-lintRange-error'),
    (e) => e.textContent).filter((t) => t === n).length, needle);
}

async function typeFaultyLine(page) {
  await loadExample(page, 'tour.asm');
  await page.click('.cm-content');
  await page.keyboard.press('Control+Home');
  for (let i = 0; i < 12; i++) await page.keyboard.press('ArrowDown');
  // The Tab keys go into the text, as indentation.
  await typeAndRun(page, '\ttai\t5\n');
  const view = await shown(page);
  assert.ok(view.source.includes('\n\ttai\t5\n'), 'Tab did not indent');
  const bytes = Buffer.from(view.source);
  const native = runNative(bytes, 'tour.asm');
  assert.strictEqual(native.status, 1);
  sameText(view.messages, native.messages, 'the messages of a faulty line');
  const line = Number(/Line (\d+):/.exec(native.messages.toString())[1]);
  assert.strictEqual(line, 13);
  // Pass 1 failed: the listing and the map are the provisional run's,
  // as the native service gives it, marked as such, with the faulty line
  // standing as such in its place.
  await checkProvisional(page, bytes, 'tour.asm', view);
  // The diagnostic sits on the token, with the message and the explanation
  // of the native service.
  const analysis = JSON.parse(nativeService(bytes, 'tour.asm', []).analysis);
  const d = analysis.diagnostics[0];
  const token = bytes.subarray(d.span[0], d.span[1]).toString();
  // The mark is on the misspelt mnemonic that was taken for a label.
  assert.ok(token === 'tai' && bytes.subarray(0, d.span[0]).toString().endsWith('\n\t'), token);
  assert.strictEqual(await diagnosticAt(page, token), 1, `no diagnostic on ${token}`);
  assert.ok(d.explanation.includes('tai'), d.explanation);
  await page.hover('.cm-lintRange-error');
  await page.waitForSelector('.cm-tooltip-lint');
  const tip = await page.$eval('.cm-tooltip-lint', (t) => ({
    message: t.querySelector('.cm-nibl-message').textContent,
    explanation: t.querySelector('.cm-nibl-explanation').textContent,
  }));
  // The mark says nibl's message without its place, as the native
  // service's finding does; the messages pane keeps the whole line.
  const finding = JSON.parse(nativeService(bytes, 'tour.asm', [['findings', 0, '']]).answers[0])[0];
  assert.ok(native.messages.toString().split('\n')[0].endsWith(`: ${finding.message}`));
  assert.deepStrictEqual(tip, { message: finding.message, explanation: d.explanation });
  const why = await page.$eval('#messages .why', (p) => p.textContent);
  assert.strictEqual(why, d.explanation, 'the message pane explains');
  assert.ok(await page.isDisabled('#download-dmp') && await page.isDisabled('#download-fxp'),
            'downloads stay enabled after a failed run');
  await screenshot(page, 'pass1-error');
  await page.mouse.move(0, 0);
  await axe(page, 'a pass-1 error');

  // Clicking the message puts the cursor at the start of the line.
  await putCursor(page, 0);
  await page.click(`#messages button[data-line="${line}"]`);
  const cursor = await cursorAt(page);
  assert.strictEqual(cursor.line, line);
  assert.strictEqual(cursor.text, '\ttai\t5');
  assert.strictEqual(await page.evaluate(() => document.activeElement.classList.contains('cm-content')), true);

  // Undo history survives the runs: Ctrl+Z takes back what was typed.
  const count = await runs(page);
  for (let i = 0; i < 12 && (await source(page)) !== tourBytes.toString(); i++) {
    await page.keyboard.press('Control+z');
  }
  assert.strictEqual(await source(page), tourBytes.toString(), 'undo did not bring the example back');
  await page.keyboard.press('Control+Enter');
  await waitRun(page, count);
  await page.keyboard.press('Control+y');
  assert.notStrictEqual(await source(page), tourBytes.toString(), 'redo did nothing');

  // A fault only pass 2 sees: a listing up to it, a marker where the line
  // was dropped, and its message.
  await setSource(page, tourBytes.toString().replace('        org     0', '        jump    nowhere\n        org     0'));
  await page.keyboard.press('Control+Enter');
  await page.waitForFunction(() => document.querySelector('#listing .dropped'));
  const second = await shown(page);
  const native2 = runNative(Buffer.from(second.source), 'tour.asm');
  assert.strictEqual(second.empty, null);
  sameText(second.listing, native2.listing, 'the listing before a pass 2 error');
  sameText(second.messages, native2.messages, 'a pass 2 message');
  const dropped = second.rows.findIndex((r) => r.dropped);
  const badLine = Number(/Line (\d+):/.exec(native2.messages.toString())[1]);
  assert.strictEqual(Number(second.rows[dropped].line), badLine);
  assert.ok(second.rows[dropped + 1].text.includes('org     0'), 'the marker is not where the line was');
  assert.strictEqual(await diagnosticAt(page, 'nowhere'), 1, 'no diagnostic on nowhere');
  await screenshot(page, 'pass2-error');
  await axe(page, 'a pass-2 error');
  await page.emulateMedia({ colorScheme: 'dark' });
  await screenshot(page, 'pass2-error-dark');
  await page.emulateMedia({ colorScheme: 'light' });
}

// Hover, completion, going to a label, renaming it, formatting, search
// and replace: each as the native service answers.
async function checkService(page) {
  const text = tourBytes.toString();
  await loadExample(page, 'tour.asm');
  const at = (needle, skip) => text.indexOf(needle) + (skip || 0);

  // Hover over a mnemonic.
  const hoverAt = at('        jump    start') + 9;
  const native = nativeService(tourBytes, 'tour.asm', [['hover', byteOffset(text, '        jump    start') + 9, ''],
    ['definition', byteOffset(text, 'jump    start') + 9, ''],
    ['complete', 0, '']]);
  const hover = JSON.parse(native.answers[0]);
  const box = await page.evaluate((p) => {
    const view = window.niblEditor;
    const r = view.coordsAtPos(p);
    return { x: r.left + 2, y: (r.top + r.bottom) / 2 };
  }, hoverAt);
  await page.mouse.move(box.x, box.y);
  await page.waitForSelector('.cm-nibl-hover');
  assert.strictEqual(await page.textContent('.cm-nibl-hover'), hover.text, 'the hover');
  await page.mouse.move(0, 0);

  // F12 on a reference goes to the definition.
  const definition = JSON.parse(native.answers[1]);
  await putCursor(page, at('jump    start') + 9);
  await page.keyboard.press('F12');
  let cursor = await cursorAt(page);
  assert.strictEqual(cursor.head, definition[1], 'F12 went elsewhere');
  assert.strictEqual(cursor.selected, 'start');
  // Ctrl+click on it does the same.
  await putCursor(page, 0);
  const ref = await page.evaluate((p) => {
    const r = window.niblEditor.coordsAtPos(p);
    return { x: r.left + 3, y: (r.top + r.bottom) / 2 };
  }, at('jump    start') + 10);
  await page.keyboard.down('Control');
  await page.mouse.click(ref.x, ref.y);
  await page.keyboard.up('Control');
  cursor = await cursorAt(page);
  assert.strictEqual(cursor.selected, 'start', 'Ctrl+click did not go to the label');
  assert.ok(await lineInView(page, cursor.line));

  // Completion on a new line, its items the service's.
  await putCursor(page, at('        org     0'));
  await page.keyboard.type('\tti');
  await page.waitForSelector('.cm-tooltip-autocomplete');
  const typed = Buffer.from((await source(page)));
  const offered = JSON.parse(nativeService(typed, 'tour.asm',
    [['complete', byteOffset(typed.toString(), '\tti') + 3, '']]).answers[0]);
  const items = await page.$$eval('.cm-tooltip-autocomplete li .cm-completionLabel', (l) => l.map((e) => e.textContent));
  const expected = offered.items.map((i) => i.label).filter((l) => l.toLowerCase().startsWith('ti'));
  assert.deepStrictEqual([...items].sort(), [...expected].sort(), 'the completions');
  const chosen = await page.textContent('.cm-tooltip-autocomplete li[aria-selected] .cm-completionLabel');
  await page.keyboard.press('Enter');
  const completed = await source(page);
  assert.ok(completed.includes(`\t${chosen}        org`), `the completion ${chosen} went in`);
  await page.keyboard.press('Control+z');

  // F2 renames a label and every reference to it, as the service edits.
  await setSource(page, text);
  await page.keyboard.press('Control+Enter');
  const loop = byteOffset(text, 'start:');
  const renamed = JSON.parse(nativeService(tourBytes, 'tour.asm', [['rename', loop, 'begin']]).answers[0]);
  assert.ok(renamed.ok);
  await putCursor(page, at('start:') + 1);
  await page.keyboard.press('F2');
  await page.waitForSelector('.cm-nibl-rename input');
  assert.strictEqual(await page.inputValue('.cm-nibl-rename input'), 'start');
  await page.fill('.cm-nibl-rename input', 'ka');
  await page.keyboard.press('Enter');
  const refused = JSON.parse(nativeService(tourBytes, 'tour.asm', [['rename', loop, 'ka']]).answers[0]);
  assert.ok(!refused.ok);
  await page.waitForFunction((r) => document.querySelector('.cm-nibl-reason').textContent === r, refused.reason);
  await page.fill('.cm-nibl-rename input', 'begin');
  await page.keyboard.press('Enter');
  await page.waitForSelector('.cm-nibl-rename', { state: 'detached' });
  assert.strictEqual(await source(page), applyEdits(tourBytes, renamed.edits).toString(), 'the rename');
  await page.keyboard.press('Control+z');
  assert.strictEqual(await source(page), text, 'undo of the rename');

  // Format lays out a messy source as the service does.
  const messy = 'start:  tia 3 ;x\n ka\nloop:jump loop\n\t\tdn 1,2\n';
  await setSource(page, messy);
  const formatted = applyEdits(Buffer.from(messy), JSON.parse(nativeService(Buffer.from(messy), 'tour.asm',
    [['format', 0, `8 spaces 0 ${messy.length}`]]).answers[0]));
  assert.notStrictEqual(formatted.toString(), messy);
  await page.click('#format');
  assert.strictEqual(await source(page), formatted.toString(), 'the format');

  // Positions past characters of two, three and four bytes, and a lone
  // surrogate, which the page sends as three: the module's byte offsets
  // land on the same tokens in the editor. A span that begins inside a
  // character marks the whole character.
  for (const [wide, token] of [
    ['; \u00fc \u20ac \ud83d\ude00 \ud800\nloop:\tjump\tnowhere\t; \u00fc\n\tjump\tloop\n', 'nowhere'],
    ['; \u00fc \u20ac \ud83d\ude00\nloop:\tjump\tloop \u00fc\n\tjump\tloop\n', '\u00fc']]) {
    await setSource(page, wide);
    await page.keyboard.press('Control+Enter');
    await page.waitForSelector('.cm-lintRange-error');
    const wideBytes = Buffer.from(new TextEncoder().encode(wide));
    const d = JSON.parse(nativeService(wideBytes, 'tour.asm', []).analysis).diagnostics[0];
    assert.ok(wideBytes.subarray(d.span[0], d.span[1]).toString().startsWith(token[0]) ||
              wideBytes[d.span[0]] === Buffer.from(token)[0], JSON.stringify(d));
    assert.strictEqual(await diagnosticAt(page, token), 1, `the diagnostic on ${token} past wide characters`);
    const wideNative = JSON.parse(nativeService(wideBytes, 'tour.asm',
      [['definition', byteOffset(wide, '\tjump\tloop') + 7, '']]).answers[0]);
    await putCursor(page, wide.indexOf('\tjump\tloop') + 7);
    await page.keyboard.press('F12');
    const landed = await cursorAt(page);
    assert.strictEqual(Buffer.byteLength(wide.slice(0, landed.head)), wideNative[1], 'F12 past wide characters');
    assert.strictEqual(landed.selected, 'loop');
  }

  // Search and replace.
  await setSource(page, text);
  await page.click('.cm-content');
  await page.keyboard.press('Control+f');
  await page.waitForSelector('.cm-search input[name="search"]');
  await page.fill('.cm-search input[name="search"]', 'main-loop');
  await page.fill('.cm-search input[name="replace"]', 'spin');
  await page.click('.cm-search button[name="replaceAll"]');
  assert.strictEqual(await source(page), text.split('main-loop').join('spin'), 'replace all');
  await page.keyboard.press('Escape');
  await setSource(page, text);
  await page.keyboard.press('Control+Enter');
}

async function checkDownloads(page) {
  await loadExample(page, 'tour.asm');
  const native = runNative(tourBytes, 'tour.asm');
  for (const [button, suffix, bytes] of [['#download-dmp', '.dmp', native.dump],
                                         ['#download-fxp', '.fxp', native.simulator],
                                         ['#download-lst', '.lst', native.listing]]) {
    const [download] = await Promise.all([page.waitForEvent('download'), clickDownload(page, button)]);
    assert.strictEqual(download.suggestedFilename(), 'tour' + suffix);
    assert.ok(fs.readFileSync(await download.path()).equals(bytes), `the bytes of tour${suffix}`);
  }
  // Ctrl+S writes the source, byte for byte, under its own name.
  await page.click('.cm-content');
  const [saved] = await Promise.all([page.waitForEvent('download'), page.keyboard.press('Control+s')]);
  assert.strictEqual(saved.suggestedFilename(), 'tour.asm');
  assert.ok(fs.readFileSync(await saved.path()).equals(tourBytes), 'Ctrl+S');
  // One zip of all four.
  const [zip] = await Promise.all([page.waitForEvent('download'), clickDownload(page, '#download-all')]);
  assert.strictEqual(zip.suggestedFilename(), 'tour.zip');
  const files = unzipSync(new Uint8Array(fs.readFileSync(await zip.path())));
  assert.deepStrictEqual(Object.keys(files).sort(), ['tour.asm', 'tour.dmp', 'tour.fxp', 'tour.lst']);
  for (const [name, bytes] of [['tour.asm', tourBytes], ['tour.dmp', native.dump],
                               ['tour.fxp', native.simulator], ['tour.lst', native.listing]]) {
    assert.ok(Buffer.from(files[name]).equals(bytes), `${name} in the zip`);
  }
  // The name follows the command line's rule.
  for (const [name, file] of [['prog.v1.asm', 'prog.v1.dmp'], ['noext', 'noext.dmp'],
                              ['.asm', '.asm.dmp'], ['dir.v2/prog', 'prog.dmp']]) {
    const count = await runs(page);
    await page.fill('#name', name);
    await waitRun(page, count);
    assert.strictEqual(await page.textContent('#download-dmp'), 'Download ' + file);
    const [download] = await Promise.all([page.waitForEvent('download'),
                                          clickDownload(page, '#download-dmp')]);
    // Chromium drops the dot that would make a hidden file.
    assert.strictEqual(download.suggestedFilename(), file.replace(/^\./, ''));
    assert.ok(fs.readFileSync(await download.path()).equals(native.dump));
  }
  // After a pass-1 failure the zip holds the source alone.
  await setSource(page, 'tai 3\n');
  const [faulty] = await Promise.all([page.waitForEvent('download'), clickDownload(page, '#download-all')]);
  assert.deepStrictEqual(Object.keys(unzipSync(new Uint8Array(fs.readFileSync(await faulty.path())))),
                         ['prog']);
  await page.fill('#name', 'tour.asm');
}

async function openPage(context, url) {
  const page = await context.newPage();
  await page.goto(url);
  await page.waitForSelector('html[data-ready="true"]');
  return page;
}

async function makeLink(page, button) {
  const before = await page.inputValue('#share-link');
  await clickMenu(page, 'links', button);
  await page.waitForFunction((old) => document.querySelector('#share-link').value !== old, before);
  return page.inputValue('#share-link');
}

async function checkShare(context, page, base) {
  const text = '; shared: ü, tabs and all\n\ttia\t3\t; x\nloop:\tjump\tloop\n';
  const count = await runs(page);
  await page.fill('#name', 'ü share.asm');
  await setSource(page, text);
  await waitRun(page, count);
  const link = await makeLink(page, '#share');
  assert.ok(link.startsWith(base + '#'), link);
  assert.ok(!/[^A-Za-z0-9\-_.~:/%#=&?]/.test(link), `a character a URL may mangle: ${link}`);
  assert.ok(await page.isHidden('#share-note'), 'a served page says its link opens here only');
  const other = await openPage(context, link);
  let view = await shown(other);
  assert.strictEqual(view.source, text, 'the shared source');
  assert.strictEqual(view.name, 'ü share.asm', 'the shared name');
  assert.ok(!other.url().includes('#'), 'the fragment stays after opening');
  sameText(view.listing, runNative(Buffer.from(text), 'ü share.asm').listing, 'shared listing');
  // What is typed after opening a link survives a reload.
  await other.click('.cm-content');
  await other.keyboard.press('Control+End');
  await other.keyboard.type('\tka\n');
  await other.reload();
  await other.waitForSelector('html[data-ready="true"]');
  assert.strictEqual(await source(other), text + '\tka\n', 'kept across a reload');
  await other.close();
  // Once the source changes, the link made before no longer shows.
  assert.ok(await page.isVisible('#share-row'), 'the link shows once made');
  await page.fill('#name', 'changed.asm');
  assert.ok(await page.isHidden('#share-row'), 'a stale link is hidden');

  // A damaged link, opened as a fresh page, keeps its message over the
  // runs until the user acts.
  for (const damage of [link.replace(/deflate=.{12}/, 'deflate=AAAAAAAAAAAA'), base + '#deflate=%%%']) {
    const broken = await openPage(context, damage);
    const status = () => broken.textContent('#status');
    await broken.waitForTimeout(400);
    assert.match(await status(), /This link cannot be opened/, `the message of ${damage}`);
    await broken.click('.cm-content');
    await broken.keyboard.type('x');
    await broken.waitForFunction(() => !document.getElementById('status').textContent.includes('cannot be opened'));
    await broken.close();
  }
}

// An exercise link opens its starting program, and the button brings it
// back in that tab, across a reload too.
async function checkExercise(context, page) {
  await page.fill('#name', 'task.asm');
  const start = '; exercise: store 7 at 00h\n\ttia\t0\n';
  await setSource(page, start);
  const link = await makeLink(page, '#exercise');
  assert.ok(/#name=task.asm&start=/.test(link), link);
  const learner = await openPage(context, link);
  assert.strictEqual(await source(learner), start);
  assert.ok(await learner.isVisible('#back-to-start'));
  await learner.click('.cm-content');
  await learner.keyboard.press('Control+End');
  await learner.keyboard.type('\tka\n');
  await learner.reload();
  await learner.waitForSelector('html[data-ready="true"]');
  assert.strictEqual(await source(learner), start + '\tka\n');
  await learner.fill('#name', 'mine.asm');
  const count = await runs(learner);
  await learner.click('#back-to-start');
  await waitRun(learner, count);
  assert.strictEqual(await source(learner), start, 'back to the starting program');
  assert.strictEqual(await learner.inputValue('#name'), 'task.asm');
  await learner.keyboard.press('Control+z');
  await learner.close();
}

// Each tab keeps its own source; a new tab starts from the last one saved.
async function checkTabs(context, base) {
  const a = await openPage(context, base);
  const b = await openPage(context, base);
  await setSource(a, '; tab a\n');
  await a.keyboard.press('Control+Enter');
  await a.click('#assemble');
  await setSource(b, '; tab b\n');
  await b.click('#assemble');
  await a.reload();
  await a.waitForSelector('html[data-ready="true"]');
  assert.strictEqual(await source(a), '; tab a\n', 'tab a lost its source to tab b');
  await b.reload();
  await b.waitForSelector('html[data-ready="true"]');
  assert.strictEqual(await source(b), '; tab b\n');
  const c = await openPage(context, base);
  assert.strictEqual(await source(c), '; tab b\n', 'a new tab starts from the last saved source');
  await Promise.all([a.close(), b.close(), c.close()]);
}

async function checkLinked(page) {
  await loadExample(page, 'tour.asm');
  await showView(page, 'listing');
  const text = tourBytes.toString();
  // The colours of the words, from the page's word list.
  const colours = await page.evaluate(() => {
    const of = {};
    for (const span of document.querySelectorAll('.cm-content [class^="tok-"]')) {
      of[span.textContent] = of[span.textContent] || span.className;
    }
    return of;
  });
  for (const [word, colour] of [['jump', 'tok-mnemonic'], ['equ', 'tok-directive'],
                                ['limit:', 'tok-label'], ['hinibble', 'tok-function'],
                                ['9', 'tok-number'], ['$', 'tok-number']]) {
    assert.strictEqual(colours[word], colour, `the colour of ${word}: ${JSON.stringify(colours)}`);
  }
  assert.ok(Object.entries(colours).some(([w, c]) => w.startsWith('; tour.asm') && c === 'tok-comment'));
  // The cursor's line lights its listing line and its cells: "jump start"
  // stores f 0 6 at 00h..02h.
  await putCursor(page, text.indexOf('jump    start'));
  await page.waitForFunction(() => document.querySelectorAll('#map td.cursor').length === 3);
  const lit = await page.$$eval('#map td.cursor', (cells) => cells.map((c) => c.dataset.address));
  assert.deepStrictEqual(lit, ['0', '1', '2']);
  const row = await page.$eval('#listing .cursor', (r) => r.textContent);
  assert.ok(row.startsWith('00:f 0 6') && row.includes('jump'), row);

  // Pointing at a cell lights its listing line and source line, and
  // brings both into view.
  await putCursor(page, 0);
  await page.evaluate(() => { document.getElementById('listing').scrollTop = 0; });
  await page.hover('#map td[data-address="26"]');
  await page.waitForSelector('#listing .hover');
  const lines = await page.$$eval('#listing .hover', (nodes) => nodes.map((n) => n.textContent));
  assert.strictEqual(lines.length, 1);
  assert.ok(lines[0].startsWith('1a:') && lines[0].includes('cal     dspr'), lines[0]);
  assert.ok(await rowInView(page, '.hover'), 'the listing line is not in view');
  const calLine = text.slice(0, text.indexOf('cal     dspr')).split('\n').length;
  assert.ok(await page.evaluate((n) => document.querySelectorAll('.cm-nibl-lit').length === 1, calLine));
  assert.ok(await lineInView(page, calLine), 'the source line is not in view');
  const cells = await page.$$eval('#map td', (tds) => tds.map((t) => t.textContent).join(''));
  const dump = runNative(tourBytes, 'tour.asm').dump;
  assert.strictEqual(cells, dump.toString().replace(/^..: |[ \r\n]/gm, ''), 'the map is the dump');
  // From the keyboard: the arrows move through the cells, Enter goes.
  await page.focus('#map td[data-address="10"]');
  await page.keyboard.press('ArrowDown');
  assert.strictEqual(await page.evaluate(() => document.activeElement.dataset.address), '26');
  await page.keyboard.press('Enter');
  assert.ok((await cursorAt(page)).text.startsWith('        cal     dspr'));
  // The listing from the keyboard: Down steps to lines that store.
  await page.focus('#listing');
  await page.keyboard.press('ArrowDown');
  await page.keyboard.press('ArrowDown');
  const active = await page.$eval('#listing .active', (r) => r.textContent);
  assert.ok(active.startsWith('03:'), active);
  await page.keyboard.press('Enter');
  assert.strictEqual((await cursorAt(page)).text, text.split('\n')[(await cursorAt(page)).line - 1]);

  // In a long source, pointing at a listing line scrolls the editor there.
  const long = [];
  for (let i = 0; i < 3000; i++) long.push(i % 50 === 0 ? '\torg\t0' : `\tka\t; line ${i + 1}`);
  await setSource(page, long.join('\n') + '\n');
  await page.keyboard.press('Control+Enter');
  await page.waitForFunction(() => document.querySelector('#listing .spacer').offsetHeight > 10000);
  await page.evaluate(() => {
    const listing = document.getElementById('listing');
    listing.scrollTop = listing.scrollHeight;
    listing.dispatchEvent(new Event('scroll'));
  });
  await page.waitForTimeout(100);
  const last = await page.$$eval('#listing .rows > div', (rows) => rows.map((r) => r.dataset.row));
  const target = `#listing .rows > div[data-row="${last[last.length - 3]}"]`;
  await page.hover(target);
  const number = await page.$eval(target, (r) => r.textContent.match(/line (\d+)/)[1]);
  await page.waitForFunction(() => document.querySelector('.cm-nibl-lit'));
  await page.waitForTimeout(100);
  assert.ok(await lineInView(page, Number(number)), `source line ${number} is not in view`);
  await page.mouse.move(0, 0);
}

async function checkKeyboard(page) {
  await page.click('.cm-content');
  await page.keyboard.press('Escape');
  await page.keyboard.press('Tab');
  assert.ok(!(await page.evaluate(() => document.activeElement.classList.contains('cm-content'))),
            'Esc then Tab does not leave the editor');
  // The skip link is the first stop, and lands in the editor.
  await page.reload();
  await page.waitForSelector('html[data-ready="true"]');
  await page.keyboard.press('Tab');
  assert.strictEqual(await page.evaluate(() => document.activeElement.id), 'skip');
  await page.keyboard.press('Enter');
  assert.ok(await page.evaluate(() => document.activeElement.classList.contains('cm-content')));
}

async function checkPhone(page) {
  await page.setViewportSize({ width: 390, height: 800 });
  await setSource(page, 'tai 3\nka\nx y\n');
  await page.keyboard.press('Control+Enter');
  await page.waitForFunction(() => !document.getElementById('badge').hidden);
  assert.strictEqual(await page.$eval('#badge', (b) => b.textContent), '2 errors');
  // The page follows the width once the browser has told it.
  await page.waitForSelector('.cm-content', { state: 'visible', timeout: 2000 });
  assert.ok(await page.isVisible('#tab-source') && await page.isVisible('.cm-content'));
  assert.ok(await page.isHidden('#listing') && await page.isHidden('#messages'));
  const gutter = await page.$eval('.cm-gutters', (g) => g.getBoundingClientRect().width);
  assert.ok(gutter < 40, `the gutter is ${gutter} px wide at phone width`);
  await screenshot(page, 'phone-source');
  await axe(page, 'phone width');
  await page.click('#tab-messages');
  assert.ok(await page.isVisible('#messages') && await page.isHidden('.cm-content'));
  await page.keyboard.press('ArrowLeft');
  assert.ok(await page.isVisible('#listing'), 'the arrow keys move between the tabs');
  await page.click('#tab-messages');
  await screenshot(page, 'phone-messages');
  // A message goes to its line, on the Source tab.
  await page.click('#messages button[data-line="3"]');
  assert.ok(await page.isVisible('.cm-content'));
  assert.strictEqual((await cursorAt(page)).line, 3);
  await page.setViewportSize({ width: 1360, height: 1100 });
}

async function checkEmbed(context, base) {
  const page = await openPage(context, base + '?embed');
  for (const hidden of ['header p', '#examples', '#assemble', '#share', '#messages-pane', '#map-pane',
                        '#back-to-start']) {
    assert.ok(await page.isHidden(hidden), `${hidden} shows in embed mode`);
  }
  assert.ok(await page.isVisible('.cm-content') && await page.isVisible('#listing'));
  // An exercise in a frame keeps its way back to the starting program.
  const start = '; embedded exercise\n\tka\n';
  const packed = zlib.deflateRawSync(Buffer.from(start)).toString('base64')
    .replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '');
  const exercise = await openPage(context, `${base}?embed#name=e.asm&start=${packed}`);
  assert.strictEqual(await source(exercise), start);
  assert.ok(await exercise.isVisible('#back-to-start') && await exercise.isHidden('#assemble'));
  // The exercise stays in the address: a reload opens it, and the work.
  assert.ok(exercise.url().includes('?embed#name=e.asm&start='), exercise.url());
  await exercise.close();
  await page.setViewportSize({ width: 900, height: 420 });
  await screenshot(page, 'embed');
  await axe(page, 'embed mode');
  await page.close();
}

// Offline after the first visit; a new build's worker replaces the cache.
async function checkOffline(context, base, setBuild) {
  const page = await openPage(context, base);
  await page.evaluate(() => navigator.serviceWorker.ready);
  const first = await page.evaluate(() => caches.keys());
  assert.strictEqual(first.length, 1, first.join());
  // Installable: Chromium finds nothing in the way.
  const cdp = await context.newCDPSession(page);
  const { installabilityErrors } = await cdp.send('Page.getInstallabilityErrors');
  assert.deepStrictEqual(installabilityErrors, [], 'the page cannot be installed');
  const manifest = await cdp.send('Page.getAppManifest');
  assert.deepStrictEqual(manifest.errors, []);
  await cdp.detach();
  // The documents, the error reference among them, are kept with the
  // rest: a visit after the first fetches them.
  await page.waitForFunction(async () => (await caches.keys()).length === 1 &&
    !!(await (await caches.open((await caches.keys())[0])).match('errors.html')), null, { timeout: 10000 });
  await context.setOffline(true);
  await page.reload();
  await page.waitForSelector('html[data-ready="true"]');
  await loadExample(page, 'counter.asm');
  sameText((await shown(page)).listing, runNative(fs.readFileSync(path.join(examplesDir, 'counter.asm')),
                                                  'counter.asm').listing, 'offline');
  // The error reference, the page's own copy, is kept with the rest.
  const reference = await context.newPage();
  await reference.goto(base + 'errors.html#syntax-error');
  assert.ok((await reference.textContent('#syntax-error h3')).includes('Syntax error'),
            'the error reference offline');
  await reference.close();
  const embedded = await openPage(context, base + '?embed');
  await embedded.close();
  await context.setOffline(false);
  setBuild('0000000000000000');
  await page.evaluate(() => navigator.serviceWorker.getRegistration().then((r) => r.update()));
  await page.waitForFunction(async () => {
    const keys = await caches.keys();
    return keys.length === 1 && keys[0] === 'nibl-0000000000000000';
  }, null, { timeout: 10000 });
  await page.close();
}

async function checkLargeSource(page) {
  // Just under the limit: assembled, its listing drawn where it is in view.
  const lines = [];
  for (let i = 0; i < 24000; i++) lines.push(`l${i}:\tequ\t${i % 96}\t; a constant of its own`);
  lines.push('\tjump\tl95', '');
  const text = lines.join('\n');
  assert.ok(text.length > 900000 && text.length < 1 << 20, String(text.length));
  let started = Date.now();
  const count = await runs(page);
  await setSource(page, text);
  await page.keyboard.press('Control+Enter');
  await waitRun(page, count);
  const near = Date.now() - started;
  const [download] = await Promise.all([page.waitForEvent('download'),
                                        clickDownload(page, '#download-lst')]);
  assert.ok(fs.readFileSync(await download.path())
              .equals(runNative(Buffer.from(text), await page.inputValue('#name')).listing),
            'the listing of a source just under the limit');
  await showView(page, 'listing');
  await page.$eval('#listing', (listing) => { listing.scrollTop = listing.scrollHeight; });
  await page.waitForFunction(() => Array.from(document.querySelectorAll('#listing .rows > div'))
    .some((r) => r.textContent.endsWith('\tjump\tl95')));
  await screenshot(page, 'long');
  console.log(`page: a source of ${text.length} bytes took ${near} ms, listing drawn`);

  started = Date.now();
  await setSource(page, '; a long comment line of a large source\n'.repeat(30000));
  await page.keyboard.press('Control+Enter');
  await page.waitForFunction(() => document.getElementById('status').textContent
    .includes('up to 1,048,576 bytes (1.0 MB)'));
  const took = Date.now() - started;
  assert.ok(took < 3000, `the page took ${took} ms over a large source`);
  assert.ok(await page.isDisabled('#download-dmp'));
  const message = await page.textContent('#messages');
  // The size and the limit, in bytes.
  assert.ok(message.includes('This source is 1,200,000 bytes (1.1 MB)') && message.includes('nibl program'),
            message);
}

async function main() {
  let build = null;
  let course = '';
  const server = await serve({ '/sw.js': (text) => (build ? text.replace(/const BUILD = '[^']*'/, `const BUILD = '${build}'`) : text),
                               '/course.html': () => course });
  const base = `http://127.0.0.1:${server.address().port}/`;
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'nibl-chromium-'));
  const root = process.getuid?.() === 0;
  const args = ['--headless', '--disable-gpu', '--no-first-run',
    '--disable-background-networking', '--disable-component-update', '--disable-sync',
    '--disable-quic'];
  if (root) args.push('--no-sandbox');
  let context = null;
  const problems = [];
  const watch = (page) => {
    page.on('console', (m) => { if (m.type() === 'error') problems.push(`${m.text()} (${m.location().url})`); });
    page.on('pageerror', (e) => problems.push(String(e)));
  };
  try {
    const launch = (dir) => chromium.launchPersistentContext(dir, {
      executablePath: findChromium(), headless: true, chromiumSandbox: !root, args,
      acceptDownloads: true, viewport: { width: 1360, height: 1100 },
    });
    // The first visit, measured: what the browser fetched, compressed.
    const figures = {};
    context = await launch(profile);
    context.on('page', watch);
    const page = context.pages()[0] || await context.newPage();
    watch(page);
    figures.load = await bench.firstLoad(page, base, served);
    // Nothing downloaded twice: the worker took what the page had loaded.
    const paths = figures.load.files.map((f) => f.path);
    assert.deepStrictEqual(paths.filter((p, i) => paths.indexOf(p) !== i), [],
                           `the first visit downloads files twice: ${paths.join(', ')}`);
    await screenshot(page, 'first-visit');
    await axe(page, 'the first visit, light');
    await page.emulateMedia({ colorScheme: 'dark' });
    await screenshot(page, 'first-visit-dark');
    await axe(page, 'the first visit, dark');
    await page.emulateMedia({ colorScheme: 'light' });

    // The licences of what the script bundles, beside it.
    const licences = await (await page.request.get(base + 'licences.txt')).text();
    assert.ok(licences.includes('==== @codemirror/view ') && licences.includes('==== fflate '),
              licences.slice(0, 300));
    await checkExamples(page, 'served');
    await openFile(page);
    await typeFaultyLine(page);
    await checkService(page);
    await checkDownloads(page);
    await checkShare(context, page, base);
    await checkExercise(context, page);
    await checkTabs(context, base);
    await checkLinked(page);
    await checkKeyboard(page);
    await checkPhone(page);
    await checkEmbed(context, base);
    const step = require('./class.test')({ source, setSource, shown, waitRun, runs, loadExample, cursorAt,
      putCursor, axe, screenshot, openPage, showView, clickDownload, clickMenu, examplesDir, tourBytes, checkProvisional,
      setCourse: (html) => { course = html; } });
    for (const check of ['latin1', 'crlf', 'undoName', 'provisionalWhileTyping', 'pauseKept', 'quickFix',
      'referencePane', 'popups', 'tabAfterEscape', 'examplesByKeyboard', 'cellsHeld', 'states']) {
      await step[check](page);
    }
    const readBack = require('./readback.test')({ source, waitRun, runs, loadExample, axe, screenshot,
      clickDownload, openPage, examplesDir });
    await readBack.samples(context, base);
    for (const check of ['refused', 'undo', 'looks']) await readBack[check](page);
    await step.classExercise(context, page, base);
    for (const check of ['savedWork', 'twoEmbeds', 'messagesStay', 'fontSize', 'oneScreen', 'everySize']) {
      await step[check](context, base);
    }
    Object.assign(figures, await bench.runs(page));
    await checkLargeSource(page);
    await checkOffline(context, base, (id) => { build = id; });

    // The page saved to a file: no server, and no fetch of a .wasm file.
    const saved = await context.newPage();
    await saved.goto('file://' + path.join(webDir, 'index.html'));
    await saved.waitForSelector('html[data-ready="true"]');
    await checkExamples(saved, 'from a file');
    await setSource(saved, '\tka\n');
    await makeLink(saved, '#share');
    assert.ok(await saved.isVisible('#share-note'), 'a file page does not say its link opens here only');
    assert.match(await saved.textContent('#status'), /this computer only/);

    assert.deepStrictEqual(problems, [], 'errors on the console');
    bench.write(figures);
    console.log(`page: ${exampleNames.length} examples match the native listing, served and ` +
                `from a file; ${bench.summary(figures)}`);
    console.log(`page: screenshots in ${artifacts}`);
  } finally {
    if (context) await context.close();
    await new Promise((resolve) => server.close(resolve));
    fs.rmSync(profile, { recursive: true, force: true });
  }
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
