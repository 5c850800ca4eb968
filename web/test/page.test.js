// The page in the system's Chromium, headless, served from 127.0.0.1 and
// opened from a file: what it shows and lets the user download must be
// what the native program prints and writes.
'use strict';
const assert = require('assert');
const fs = require('fs');
const http = require('http');
const os = require('os');
const path = require('path');
const { chromium } = require('playwright-core');
const { repo, webDir, runNative } = require('./common');

const artifacts = path.resolve(process.env.NIBL_ARTIFACTS || path.join(webDir, '..'));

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
  '.css': 'text/css; charset=utf-8', '.txt': 'text/plain; charset=utf-8' };

// The built page as any static server would give it.
function serve() {
  const server = http.createServer((request, response) => {
    let file = decodeURIComponent(new URL(request.url, 'http://x').pathname);
    if (file.endsWith('/')) file += 'index.html';
    const full = path.join(webDir, path.normalize(file));
    if (!full.startsWith(webDir + path.sep) || !fs.existsSync(full) ||
        !fs.statSync(full).isFile()) {
      response.writeHead(404).end();
      return;
    }
    response.writeHead(200, { 'content-type': TYPES[path.extname(full)] ||
                                              'application/octet-stream' });
    fs.createReadStream(full).pipe(response);
  });
  return new Promise((resolve) => {
    server.listen(0, '127.0.0.1', () => resolve(server));
  });
}

const examplesDir = path.join(repo, 'examples');
const exampleNames = fs.readdirSync(examplesDir).filter((n) => n.endsWith('.asm')).sort();

// What the page shows, as the native program's texts.
async function shown(page) {
  return page.evaluate(() => {
    const listing = document.getElementById('listing');
    const lines = Array.from(listing.children, (d) => d.textContent);
    const messages = Array.from(document.querySelectorAll('#messages li:not(.none)'),
                                (li) => li.textContent);
    return {
      listing: lines.length > 0 ? lines.join('\n') + '\n' : listing.textContent,
      messages: messages.length > 0 ? messages.join('\n') + '\n' : '',
      stale: listing.classList.contains('stale'),
      source: document.getElementById('source').value,
      name: document.getElementById('name').value,
    };
  });
}

async function loadExample(page, name) {
  await page.selectOption('#examples', { label: name });
  await page.waitForFunction((n) => document.getElementById('name').value === n &&
                             document.getElementById('status').textContent.includes(n), name);
}

async function waitRun(page, before) {
  await page.waitForFunction((b) => performance.getEntriesByName('nibl-run').length > b, before);
}

function runs(page) {
  return page.evaluate(() => performance.getEntriesByName('nibl-run').length);
}

function sameText(actual, expected, what) {
  assert.strictEqual(actual, Buffer.from(expected).toString('utf8'), what);
}

async function checkExamples(page, how) {
  for (const name of exampleNames) {
    const bytes = fs.readFileSync(path.join(examplesDir, name));
    await loadExample(page, name);
    const view = await shown(page);
    const native = runNative(bytes, name);
    assert.strictEqual(view.source, bytes.toString('utf8'), `${how}: ${name} in the editor`);
    sameText(view.listing, native.listing, `${how}: the listing of ${name}`);
    sameText(view.messages, native.messages, `${how}: the messages of ${name}`);
  }
}

async function openFile(page) {
  const file = path.join(examplesDir, 'counter.asm');
  const count = await runs(page);
  await page.setInputFiles('#open', file);
  await waitRun(page, count);
  const view = await shown(page);
  assert.strictEqual(view.name, 'counter.asm');
  sameText(view.listing, runNative(fs.readFileSync(file), 'counter.asm').listing, 'an opened file');
}

async function typeFaultyLine(page) {
  await loadExample(page, 'tour.asm');
  const before = await shown(page);
  const count = await runs(page);
  await page.focus('#source');
  await page.keyboard.press('Control+Home');
  for (let i = 0; i < 12; i++) await page.keyboard.press('ArrowDown');
  // The Tab keys go into the text, as indentation.
  await page.keyboard.type('\ttai\t5\n');
  await waitRun(page, count);
  const view = await shown(page);
  assert.ok(view.source.includes('\n\ttai\t5\n'), 'Tab did not indent');
  const native = runNative(Buffer.from(view.source), 'tour.asm');
  assert.strictEqual(native.status, 1);
  sameText(view.messages, native.messages, 'the messages of a faulty line');
  const line = Number(/Line (\d+):/.exec(native.messages.toString())[1]);
  assert.strictEqual(line, 13);
  const start = view.source.split('\n').slice(0, line - 1).join('\n').length + 1;
  // Pass 1 failed: the last listing stays, dimmed.
  assert.ok(view.stale, 'the listing is not dimmed');
  assert.strictEqual(view.listing, before.listing, 'the last listing went');
  const gutter = await page.$eval(`#gutter [data-line="${line}"]`, (d) => d.className);
  assert.strictEqual(gutter, 'error', 'the faulty line is not marked');
  const note = await page.$eval(`#marks .note[data-line="${line}"]`, (d) => d.textContent);
  assert.strictEqual(note, 'Syntax error.');
  assert.ok(await page.isDisabled('#download-dmp') && await page.isDisabled('#download-fxp'),
            'downloads stay enabled after a failed run');
  await page.screenshot({ path: path.join(artifacts, 'screenshot-error.png'), fullPage: true });

  // Clicking the message puts the cursor at the start of the line.
  await page.evaluate(() => document.getElementById('source').setSelectionRange(0, 0));
  await page.click(`#messages button[data-line="${line}"]`);
  const cursor = await page.evaluate(() => ({
    at: document.getElementById('source').selectionStart,
    focused: document.activeElement.id,
  }));
  assert.deepStrictEqual(cursor, { at: start, focused: 'source' });

  // A fault only pass 2 sees: a listing up to it, and its message.
  const again = await runs(page);
  await page.keyboard.press('Shift+End');
  await page.keyboard.type('\tjump\tnowhere');
  await page.keyboard.press('Control+Enter');
  await waitRun(page, again);
  const second = await shown(page);
  assert.ok(second.source.includes('\n\tjump\tnowhere\n        org'), 'Ctrl+Enter went into the text');
  const native2 = runNative(Buffer.from(second.source), 'tour.asm');
  assert.ok(!second.stale);
  sameText(second.listing, native2.listing, 'the listing before a pass 2 error');
  sameText(second.messages, native2.messages, 'a pass 2 message');
}

async function checkDownloads(page) {
  await loadExample(page, 'tour.asm');
  const native = runNative(fs.readFileSync(path.join(examplesDir, 'tour.asm')), 'tour.asm');
  for (const [button, suffix, bytes] of [['#download-dmp', '.dmp', native.dump],
                                         ['#download-fxp', '.fxp', native.simulator],
                                         ['#download-lst', '.lst', native.listing]]) {
    const [download] = await Promise.all([page.waitForEvent('download'), page.click(button)]);
    assert.strictEqual(download.suggestedFilename(), 'tour' + suffix);
    assert.ok(fs.readFileSync(await download.path()).equals(bytes), `the bytes of tour${suffix}`);
  }
  // The name follows the command line's rule.
  for (const [name, file] of [['prog.v1.asm', 'prog.v1.dmp'], ['noext', 'noext.dmp'],
                              ['.asm', '.asm.dmp'], ['dir.v2/prog', 'prog.dmp']]) {
    const count = await runs(page);
    await page.fill('#name', name);
    await waitRun(page, count);
    assert.strictEqual(await page.textContent('#download-dmp'), 'Download ' + file);
    const [download] = await Promise.all([page.waitForEvent('download'),
                                          page.click('#download-dmp')]);
    // Chromium drops the dot that would make a hidden file.
    assert.strictEqual(download.suggestedFilename(), file.replace(/^\./, ''));
    assert.ok(fs.readFileSync(await download.path()).equals(native.dump));
  }
}

async function checkShare(context, page, base) {
  const source = '; shared: ü, tabs and all\n\ttia\t3\t; x\nloop:\tjump\tloop\n';
  const count = await runs(page);
  await page.fill('#name', 'ü share.asm');
  await page.fill('#source', source);
  await waitRun(page, count);
  // The link is made once the source is compressed, after the click.
  const before = await page.inputValue('#share-link');
  await page.click('#share');
  await page.waitForFunction(
      (old) => document.querySelector('#share-link').value !== old, before);
  const link = await page.inputValue('#share-link');
  assert.ok(link.startsWith(base + '#'), link);
  assert.ok(!/[^A-Za-z0-9\-_.~:/%#=&?]/.test(link), `a character a URL may mangle: ${link}`);
  const other = await context.newPage();
  await other.goto(link);
  await other.waitForSelector('html[data-ready="true"]');
  const view = await shown(other);
  assert.strictEqual(view.source, source, 'the shared source');
  assert.strictEqual(view.name, 'ü share.asm', 'the shared name');
  assert.ok(!other.url().includes('#'), 'the fragment stays after opening');
  sameText(view.listing, runNative(Buffer.from(source), 'ü share.asm').listing, 'shared listing');
  // What is typed after opening a link survives a reload.
  await other.focus('#source');
  await other.keyboard.press('Control+End');
  await other.keyboard.type('\tka\n');
  await other.reload();
  await other.waitForSelector('html[data-ready="true"]');
  assert.strictEqual((await shown(other)).source, source + '\tka\n', 'kept across a reload');
  await other.close();
  // Once the source changes, the link made before no longer shows.
  assert.ok(await page.isVisible('#share-row'), 'the link shows once made');
  await page.fill('#name', 'changed.asm');
  assert.ok(await page.isHidden('#share-row'), 'a stale link is hidden');
}

async function checkMap(page) {
  await loadExample(page, 'tour.asm');
  // "jump start" stores f 0 6 at 00h..02h.
  await page.hover('#listing .linked >> nth=0');
  const lit = await page.$$eval('#map td.hover', (cells) => cells.map((c) => c.dataset.address));
  assert.deepStrictEqual(lit, ['0', '1', '2']);
  await page.hover('#map td[data-address="10"]');
  const lines = await page.$$eval('#listing .hover', (nodes) => nodes.map((n) => n.textContent));
  assert.strictEqual(lines.length, 1);
  assert.ok(lines[0].startsWith('0a:0 ') && lines[0].includes('ka'), lines[0]);
  const cells = await page.$$eval('#map td', (tds) => tds.map((t) => t.textContent).join(''));
  const dump = runNative(fs.readFileSync(path.join(examplesDir, 'tour.asm')), 'tour.asm').dump;
  assert.strictEqual(cells, dump.toString().replace(/^..: |[ \r\n]/gm, ''), 'the map is the dump');
  // From the keyboard: the arrows move through the cells.
  await page.focus('#map td[data-address="10"]');
  await page.keyboard.press('ArrowDown');
  assert.strictEqual(await page.evaluate(() => document.activeElement.dataset.address), '26');
  await page.keyboard.press('Enter');
  const cursor = await page.evaluate(() => {
    const editor = document.getElementById('source');
    return editor.value.slice(editor.selectionStart).split('\n')[0];
  });
  assert.ok(cursor.startsWith('        cal     dspr'), `Enter on 1ah went to: ${cursor}`);
}

async function checkKeyboard(page) {
  await page.focus('#source');
  await page.keyboard.press('Escape');
  await page.keyboard.press('Tab');
  assert.notStrictEqual(await page.evaluate(() => document.activeElement.id), 'source',
                        'Esc then Tab does not leave the editor');
}

async function checkLargeSource(page) {
  // Just under the limit: assembled, its listing shown as plain text.
  const lines = [];
  for (let i = 0; i < 24000; i++) lines.push(`l${i}:\tequ\t${i % 96}\t; a constant of its own`);
  lines.push('\tjump\tl95', '');
  const source = lines.join('\n');
  assert.ok(source.length > 900000 && source.length < 1 << 20, String(source.length));
  let started = Date.now();
  const count = await runs(page);
  await page.evaluate((text) => {
    const editor = document.getElementById('source');
    editor.value = text;
    editor.dispatchEvent(new Event('input'));
  }, source);
  await page.keyboard.press('Control+Enter');
  await waitRun(page, count);
  const near = Date.now() - started;
  // Most of it is the browser laying out a textarea of a megabyte.
  assert.ok(near < 6000, `the page took ${near} ms over a source just under the limit`);
  // Drawn only in view, so the saved listing is the one to compare.
  const view = await shown(page);
  const [download] = await Promise.all([page.waitForEvent('download'),
                                        page.click('#download-lst')]);
  assert.ok(fs.readFileSync(await download.path())
              .equals(runNative(Buffer.from(source), view.name).listing),
            'the listing of a source just under the limit');
  await page.$eval('#listing', (listing) => { listing.scrollTop = listing.scrollHeight; });
  await page.waitForFunction(() => document.querySelector('#listing .in-view')
    .textContent.endsWith('\tjump\tl95'));
  await page.screenshot({ path: path.join(artifacts, 'screenshot-long.png'), fullPage: true });
  console.log(`page: a source of ${source.length} bytes took ${near} ms, listing drawn`);

  started = Date.now();
  await page.evaluate(() => {
    const editor = document.getElementById('source');
    editor.value = '; a long comment line of a large source\n'.repeat(30000);
    editor.dispatchEvent(new Event('input'));
  });
  await page.keyboard.press('Control+Enter');
  await page.waitForFunction(() => document.getElementById('status').textContent.includes('too large') ||
                                   document.getElementById('status').textContent.includes('up to 1.0 MB'));
  const took = Date.now() - started;
  assert.ok(took < 3000, `the page took ${took} ms over a large source`);
  assert.ok(await page.isDisabled('#download-dmp'));
  const message = await page.textContent('#messages');
  assert.ok(message.includes('1.1 MB') && message.includes('nibl program'), message);
}

// The time of one run of the tour example: the core alone, and with the
// page drawn.
async function timeTour(page) {
  await loadExample(page, 'tour.asm');
  return page.evaluate(() => {
    performance.clearMeasures();
    for (let i = 0; i < 100; i++) document.getElementById('assemble').click();
    const median = (name) => {
      const times = performance.getEntriesByName(name).map((e) => e.duration).sort((a, b) => a - b);
      return times[times.length >> 1];
    };
    const mean = (name) => {
      const times = performance.getEntriesByName(name).map((e) => e.duration);
      return times.reduce((a, b) => a + b, 0) / times.length;
    };
    return { assemble: median('nibl-assemble'), run: median('nibl-run'),
             assembleMean: mean('nibl-assemble'), runMean: mean('nibl-run') };
  });
}

async function main() {
  const server = await serve();
  const base = `http://127.0.0.1:${server.address().port}/`;
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'nibl-chromium-'));
  const root = process.getuid?.() === 0;
  const args = ['--headless', '--disable-gpu', '--no-first-run',
    '--disable-background-networking', '--disable-component-update', '--disable-sync',
    '--disable-quic'];
  if (root) args.push('--no-sandbox');
  let context = null;
  const problems = [];
  try {
    context = await chromium.launchPersistentContext(profile, {
      executablePath: findChromium(), headless: true, chromiumSandbox: !root, args,
      acceptDownloads: true, viewport: { width: 1360, height: 1100 },
    });
    context.on('page', (page) => {
      page.on('console', (m) => { if (m.type() === 'error') problems.push(m.text()); });
      page.on('pageerror', (e) => problems.push(String(e)));
    });
    const page = context.pages()[0] || await context.newPage();
    page.on('console', (m) => { if (m.type() === 'error') problems.push(m.text()); });
    page.on('pageerror', (e) => problems.push(String(e)));

    await page.goto(base);
    await page.waitForSelector('html[data-ready="true"]');
    await checkExamples(page, 'served');
    await openFile(page);
    await typeFaultyLine(page);
    await checkDownloads(page);
    await checkShare(context, page, base);
    await checkMap(page);
    await checkKeyboard(page);
    const times = await timeTour(page);
    await page.hover('#listing .linked >> nth=5');
    await page.screenshot({ path: path.join(artifacts, 'screenshot.png'), fullPage: true });
    await page.emulateMedia({ colorScheme: 'dark' });
    await page.screenshot({ path: path.join(artifacts, 'screenshot-dark.png'), fullPage: true });
    await page.emulateMedia({ colorScheme: 'light' });
    await checkLargeSource(page);

    // The page saved to a file: no server, and no fetch of a .wasm file.
    const saved = await context.newPage();
    await saved.goto('file://' + path.join(webDir, 'index.html'));
    await saved.waitForSelector('html[data-ready="true"]');
    await checkExamples(saved, 'from a file');

    assert.deepStrictEqual(problems, [], 'errors on the console');
    console.log(`page: ${exampleNames.length} examples match the native listing, served and ` +
                `from a file; tour.asm takes ${times.assemble.toFixed(2)} ms to assemble in the ` +
                `page, ${times.run.toFixed(2)} ms with the page drawn (median of 100; means ` +
                `${times.assembleMean.toFixed(3)} and ${times.runMean.toFixed(3)} ms)`);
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
