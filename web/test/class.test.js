// The page's third step, in the same Chromium as page.test.js: nothing a
// learner typed is lost or changed, the program stays in view while it is
// written, fixes and references, one screen, pop-ups and keys, and what a
// class needs. Each check here failed on the page before this step.
'use strict';
const assert = require('assert');
const fs = require('fs');
const os = require('os');
const path = require('path');
const zlib = require('zlib');
const { unzipSync } = require('fflate');
const { webDir, runNative, nativeService, applyEdits } = require('./common');

module.exports = (h) => {
  const { source, setSource, shown, waitRun, runs, loadExample, cursorAt, putCursor, axe,
          screenshot, openPage, showView, clickDownload, clickMenu, examplesDir, tourBytes } = h;

  const packed = (bytes) => zlib.deflateRawSync(Buffer.from(bytes)).toString('base64')
    .replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '');
  const exerciseLink = (base, name, start, extra) => {
    let link = `${base}#name=${encodeURIComponent(name)}&start=${packed(start)}`;
    if (extra && extra.task) link += `&task=${packed(extra.task)}`;
    if (extra && extra.expect) link += `&expect=${extra.expect}`;
    return link;
  };
  const ready = (page) => page.waitForSelector('html[data-ready="true"]');
  const status = (page) => page.textContent('#status');

  // Types into the editor at the end, and waits for the save the page
  // makes when idle.
  async function typeAtEnd(page, keys) {
    await page.click('.cm-content');
    await page.keyboard.press('Control+End');
    const count = await runs(page);
    await page.keyboard.type(keys);
    await waitRun(page, count);
    await page.waitForTimeout(150);
  }

  // ---- Nothing typed is lost or changed

  async function savedWork(context, base) {
    const start = '; store 7 at 00h\n\ttia\t0\n';
    const link = exerciseLink(base, 'task.asm', start);
    const first = await openPage(context, link);
    await typeAtEnd(first, '\tka\n');
    await first.close();
    // Reopened, in a new tab: the work, a note that says so, and a way back.
    const again = await openPage(context, link);
    assert.strictEqual(await source(again), start + '\tka\n', 'reopening an exercise lost the work');
    await again.waitForTimeout(400);
    assert.match(await again.textContent('#notice'), /worked on this exercise before/);
    assert.ok(await again.isVisible('#back-to-start'));
    await again.click('#back-to-start');
    assert.strictEqual(await source(again), start);
    await again.keyboard.press('Control+z');
    assert.strictEqual(await source(again), start + '\tka\n', 'Ctrl+Z does not bring the work back');
    await again.close();
  }

  // A course page with two exercises framed: each keeps its own work,
  // and its own way back.
  async function twoEmbeds(context, base) {
    const a = '; exercise a\n\tka\n';
    const b = '; exercise b\n\tao\n';
    const course = await context.newPage();
    const html = `<!doctype html><html lang="en"><title>Course</title><link rel="icon" href="icon.svg"><main><h1>Course</h1>
      <iframe id="a" title="exercise a" width="900" height="420" src="${exerciseLink(base + '?embed', 'a.asm', a)}"></iframe>
      <iframe id="b" title="exercise b" width="900" height="420" src="${exerciseLink(base + '?embed', 'b.asm', b)}"></iframe></main>`;
    h.setCourse(html);
    await course.goto(base + 'course.html');
    const frame = async (id) => {
      const f = await (await course.$(`#${id}`)).contentFrame();
      await f.waitForSelector('html[data-ready="true"]');
      return f;
    };
    let fa = await frame('a');
    let fb = await frame('b');
    const text = (f) => f.evaluate(() => window.niblEditor.state.doc.toString());
    assert.strictEqual(await text(fa), a);
    assert.strictEqual(await text(fb), b);
    await fa.click('.cm-content');
    await course.keyboard.press('Control+End');
    await course.keyboard.type('\tch\n');
    await fa.waitForFunction(() => performance.getEntriesByName('nibl-run').length > 1);
    await course.waitForTimeout(200);
    // Each frame's way back is its own, whichever frame was loaded last.
    for (const [f, start, name] of [[fb, b, 'b.asm'], [fa, a, 'a.asm']]) {
      await f.click('#back-to-start');
      assert.strictEqual(await text(f), start, 'the way back of one frame loads the other\'s program');
      assert.strictEqual(await f.inputValue('#name'), name);
    }
    // A's work comes back with Ctrl+Z, in its frame.
    await course.keyboard.press('Control+z');
    assert.strictEqual(await text(fa), a + '\tch\n');
    await course.waitForTimeout(200);
    await course.reload();
    fa = await frame('a');
    fb = await frame('b');
    assert.strictEqual(await text(fa), a + '\tch\n', 'a reload of the course page lost the work');
    assert.strictEqual(await text(fb), b);
    assert.match(await fa.textContent('#notice'), /worked on this exercise before/);
    await screenshot(course, 'course-two-embeds');
    await axe(course, 'a course page with two embeds');
    await course.close();
  }

  // The note of an opened link is not put out by the run that follows.
  async function messagesStay(context, base) {
    const link = `${base}#name=s.asm&deflate=${packed('\tka\n')}`;
    const page = await openPage(context, link);
    await page.waitForTimeout(600);
    assert.match(await status(page), /Opened the source of a share link/);
    await page.close();
  }

  async function openBytes(page, name, bytes) {
    const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'nibl-open-'));
    const file = path.join(dir, name);
    fs.writeFileSync(file, bytes);
    const count = await runs(page);
    await page.setInputFiles('#open', file);
    await waitRun(page, count);
    fs.rmSync(dir, { recursive: true, force: true });
  }

  // How the page shows a byte that is no part of UTF-8; the rest as UTF-8.
  const shownAs = (bytes) => {
    let out = '';
    const text = Buffer.from(bytes);
    for (let i = 0; i < text.length;) {
      let n = 0;
      for (const k of [1, 2, 3, 4]) {
        const piece = text.subarray(i, i + k);
        if (Buffer.from(piece.toString('utf8')).equals(piece) && !piece.toString('utf8').includes('\ufffd')) {
          n = k;
          break;
        }
      }
      if (n === 0) {
        out += String.fromCharCode(0xdc00 + text[i]);
        i++;
      } else {
        out += text.subarray(i, i + n).toString('utf8');
        i += n;
      }
    }
    return out;
  };

  async function downloadedSource(page) {
    const [download] = await Promise.all([page.waitForEvent('download'), clickDownload(page, '#download-source')]);
    return { name: download.suggestedFilename(), bytes: fs.readFileSync(await download.path()) };
  }

  async function latin1(page) {
    const bytes = Buffer.from('; caf\xe9 cr\xe8me\n\ttia\t5\t; \xe0 00h\nx:\tka\t; \xff\n', 'latin1');
    await openBytes(page, 'latin1.asm', bytes);
    const native = runNative(bytes, 'latin1.asm');
    assert.strictEqual(await source(page), shownAs(bytes), 'the text of a Latin-1 file');
    assert.strictEqual(await page.$$eval('.cm-nibl-raw', (l) => l.length) >= 3, true, 'the bytes are not shown');
    assert.match(await status(page), /not UTF-8: 4 bytes/);
    const saved = await downloadedSource(page);
    assert.ok(saved.bytes.equals(bytes), `Download source changed the file: ${saved.bytes.length} bytes for ${bytes.length}`);
    const [lst] = await Promise.all([page.waitForEvent('download'), clickDownload(page, '#download-lst')]);
    assert.ok(fs.readFileSync(await lst.path()).equals(native.listing), 'the listing of a Latin-1 file');
    const view = await shown(page);
    assert.strictEqual(view.listing, shownAs(native.listing), 'the listing shown');
    assert.strictEqual(view.messages, shownAs(native.messages), 'the messages shown');
    await screenshot(page, 'latin1');
  }

  async function crlf(page) {
    const bytes = Buffer.from(fs.readFileSync(path.join(examplesDir, 'forward.asm'), 'utf8')
      .replace(/\n/g, '\r\n').replace('        jump', '        jmp'));
    await openBytes(page, 'crlf.asm', bytes);
    const native = runNative(bytes, 'crlf.asm');
    const text = await source(page);
    assert.ok(!text.includes('\r'), 'the editor holds the carriage returns');
    assert.strictEqual(text.split('\n').length, bytes.toString().split('\r\n').length);
    assert.strictEqual(await page.$$eval('.cm-specialChar', (l) => l.length), 0, 'marks at the line ends');
    const view = await shown(page);
    assert.strictEqual(view.messages, native.messages.toString(), 'the messages of a CR LF file');
    // Its marks are on their tokens, as the native service puts them.
    const d = JSON.parse(nativeService(bytes, 'crlf.asm', []).analysis).diagnostics[0];
    const token = bytes.subarray(d.span[0], d.span[1]).toString();
    assert.ok(await page.evaluate((t) => Array.from(document.querySelectorAll('.cm-lintRange-error'),
      (e) => e.textContent).includes(t), token), `no mark on ${token}`);
    await page.click('.cm-content');
    await page.keyboard.press('Control+End');
    await page.keyboard.type('\tka\n');
    const saved = await downloadedSource(page);
    assert.ok(saved.bytes.equals(Buffer.concat([bytes, Buffer.from('\tka\r\n')])), 'Download source of a CR LF file');
  }

  async function undoName(page) {
    await loadExample(page, 'tour.asm');
    await loadExample(page, 'counter.asm');
    assert.strictEqual(await page.inputValue('#name'), 'counter.asm');
    await page.click('.cm-content');
    await page.keyboard.press('Control+z');
    assert.strictEqual(await source(page), tourBytes.toString());
    assert.strictEqual(await page.inputValue('#name'), 'tour.asm', 'Undo did not bring back the name');
    const saved = await downloadedSource(page);
    assert.strictEqual(saved.name, 'tour.asm');
    assert.ok(saved.bytes.equals(tourBytes));
    await page.click('.cm-content');
    await page.keyboard.press('Control+y');
    assert.strictEqual(await page.inputValue('#name'), 'counter.asm', 'Redo did not bring back the name');
  }

  // ---- The program stays in view

  async function provisionalWhileTyping(page) {
    await loadExample(page, 'tour.asm');
    await showView(page, 'listing');
    await page.evaluate(() => {
      window.vanished = 0;
      const listing = document.getElementById('listing');
      const map = document.getElementById('map');
      new MutationObserver(() => {
        if (listing.classList.contains('empty') || map.hidden) window.vanished++;
      }).observe(document.body, { attributes: true, subtree: true, attributeFilter: ['class', 'hidden'] });
    });
    await putCursor(page, tourBytes.toString().indexOf('        org     0'));
    const count = await runs(page);
    // Three lines, with the pauses a learner makes while thinking.
    for (const line of ['\ttia\t3\n', 'here:\tjump\there\n', '\tdn\t1, 2, 3\n']) {
      for (const ch of line) {
        await page.keyboard.type(ch);
        await page.waitForTimeout(ch === '\t' ? 380 : 40);
      }
    }
    await waitRun(page, count);
    assert.ok(await runs(page) > count + 3, 'the page did not run while the lines were typed');
    assert.strictEqual(await page.evaluate(() => window.vanished), 0,
                       'the listing or the map vanished while lines were typed');
    // A line left half typed: the provisional listing, as the native
    // service gives it.
    const before = await runs(page);
    await page.keyboard.type('\ttai\t5\n');
    await waitRun(page, before);
    const bytes = Buffer.from(await source(page));
    await h.checkProvisional(page, bytes, 'tour.asm');
    await screenshot(page, 'provisional');
    await axe(page, 'a provisional listing');
  }

  // Completion and hover wait for the pause, as every run does.
  async function pauseKept(page) {
    await loadExample(page, 'tour.asm');
    await putCursor(page, tourBytes.toString().indexOf('        org     0'));
    const count = await runs(page);
    await page.keyboard.type('\tti');
    await page.waitForTimeout(120);
    assert.strictEqual(await runs(page), count, 'a run came before the pause was over');
    await page.waitForSelector('.cm-tooltip-autocomplete');
    await page.keyboard.press('Escape');
    await page.keyboard.press('Control+z');
  }

  // ---- Fixes and references

  async function quickFix(page) {
    const text = 'start:\ttai\t5\n\tjump\tstart\n';
    const bytes = Buffer.from(text);
    const count = await runs(page);
    await setSource(page, text);
    await waitRun(page, count);
    const findings = JSON.parse(nativeService(bytes, 'prog.asm', [['findings', 0, '']]).answers[0]);
    const fix = findings.find((f) => f.fixes.length > 0).fixes[0];
    const fixed = applyEdits(bytes, fix.edits).toString();
    // By keyboard: Ctrl+. on the mark, Enter applies the first fix.
    await putCursor(page, text.indexOf('tai') + 1);
    await page.keyboard.press('Control+.');
    await page.waitForSelector('.cm-nibl-fixes button');
    assert.strictEqual(await page.textContent('.cm-nibl-fixes button'), fix.title);
    await page.keyboard.press('Enter');
    assert.strictEqual(await source(page), fixed, 'the fix by keyboard');
    assert.ok(await page.evaluate(() => document.activeElement.classList.contains('cm-content')));
    // By mouse: the mark's tooltip offers it.
    await page.keyboard.press('Control+z');
    await page.keyboard.press('Control+Enter');
    await page.waitForSelector('.cm-lintRange-error');
    await page.hover('.cm-lintRange-error');
    await page.waitForSelector('.cm-tooltip-lint .cm-diagnosticAction');
    await axe(page, 'a mark\'s tooltip with its fix');
    await page.click('.cm-tooltip-lint .cm-diagnosticAction');
    assert.strictEqual(await source(page), fixed, 'the fix by mouse');
    // In the messages pane, with a link to the error reference.
    await page.keyboard.press('Control+z');
    await page.keyboard.press('Control+Enter');
    await showView(page, 'messages');
    await page.waitForSelector('#messages button.fix');
    const href = await page.getAttribute('#messages .actions a', 'href');
    assert.strictEqual(href, `errors.html#${findings[0].name}`);
    await page.click('#messages button.fix');
    assert.strictEqual(await source(page), fixed, 'the fix from the messages pane');
    // The reference has an entry for it, once it is built with the page.
    const reference = path.join(webDir, 'errors.html');
    if (fs.existsSync(reference)) {
      assert.ok(fs.readFileSync(reference, 'utf8').includes(`id="${findings[0].name}"`), 'no entry in errors.html');
    } else {
      console.log('page: errors.html is not built yet: the links to it are not followed');
    }
  }

  // The reference pane against the command line: each instruction's code
  // nibble and length, as nibl lists a line of it.
  async function referencePane(page) {
    await page.click('#tab-reference');
    const tables = await page.$$eval('#reference table', (list) => list.map((t) => ({
      caption: t.querySelector('caption').textContent,
      rows: Array.from(t.querySelectorAll('tbody tr'), (tr) => Array.from(tr.children, (c) => c.textContent)),
    })));
    assert.deepStrictEqual(tables.map((t) => t.caption),
                           ['Instructions', 'Directives', 'Subroutine names, after cal']);
    const native = JSON.parse(nativeService(Buffer.from(''), 'x.asm', [['reference', 0, '']]).answers[0]);
    const all = [...tables[0].rows, ...tables[1].rows];
    assert.deepStrictEqual(all.map((r) => r[0]), native.instructions.map((i) => i.name));
    for (const row of tables[0].rows) {
      const [name, code, nibbles, operand] = row;
      const sample = { 'cal': 'rsto' }[name] || (operand === '\u2014' ? '' : '0');
      const listing = runNative(Buffer.from(`\t${name} ${sample}\n`), 'r.asm').listing.toString();
      const cells = listing.slice(3, 12).trim().split(' ');
      assert.strictEqual(cells[0], code, `the code of ${name}: ${listing}`);
      assert.strictEqual(String(cells.length), nibbles, `the nibbles of ${name}: ${listing}`);
    }
    for (const row of tables[1].rows) {
      assert.strictEqual(row[1], '\u2014', `${row[0]} has a code`);
    }
    // Each subroutine name: cal stores e and its number.
    for (const [name, number] of tables[2].rows) {
      const run = runNative(Buffer.from(`\tcal ${name}\n`), 'r.asm');
      if (number === '\u2014') {
        assert.strictEqual(run.status, 1, `cal ${name} is accepted`);
      } else {
        assert.strictEqual(run.listing.toString().slice(0, 6), `00:e ${number}`, `cal ${name}`);
      }
    }
    await screenshot(page, 'reference');
    await axe(page, 'the reference');
    await page.click('#tab-messages');
  }

  // ---- For a class

  async function classExercise(context, page, base) {
    // The teacher: the solution's image as the expected one, a task, and
    // the starting program.
    const solution = '; store 7 at 00h\n\ttia\t7\n\tka\n';
    const start = '; store 7 at 00h\n\ttia\t0\n\tka\n';
    let count = await runs(page);
    await page.fill('#name', 'store7.asm');
    await setSource(page, solution);
    await waitRun(page, count);
    await clickMenu(page, 'links', '#exercise');
    await page.waitForSelector('#exercise-form:not([hidden])');
    await page.click('#expect-current');
    const expect = runNative(Buffer.from(solution), 'store7.asm').dump.toString().replace(/^..: |[ \r\n]/gm, '');
    assert.strictEqual(await page.inputValue('#expect-input'), expect);
    count = await runs(page);
    await setSource(page, start);
    await waitRun(page, count);
    await clickMenu(page, 'links', '#exercise');
    await page.fill('#task-input', 'Store 7 at address 00h.');
    await page.waitForFunction(() => document.getElementById('share-link').value.includes('&task='));
    await page.waitForTimeout(100);
    const link = await page.inputValue('#share-link');
    assert.ok(link.includes('&expect=' + expect), link);
    await screenshot(page, 'exercise-form');
    await axe(page, 'the exercise form');

    // The learner.
    const learner = await openPage(context, link);
    assert.strictEqual(await learner.textContent('#task-text'), 'Store 7 at address 00h.');
    assert.ok(await learner.isVisible('#task-text'));
    await learner.waitForSelector('#map td.differs');
    assert.match(await learner.textContent('#check'), /differs from the expected one in 1 cell, marked on the map: 01h/);
    assert.deepStrictEqual(await learner.$$eval('#map td.differs', (l) => l.map((td) => td.dataset.address)), ['1']);
    await screenshot(learner, 'exercise-differs');
    await axe(learner, 'an exercise whose image differs');
    await learner.fill('#name', 'mine.asm');
    count = await runs(learner);
    await setSource(learner, solution);
    await waitRun(learner, count);
    assert.strictEqual(await learner.textContent('#check'), 'Your image matches the expected one.');
    assert.strictEqual(await learner.$$eval('#map td.differs', (l) => l.length), 0);
    // Hand in: one zip named after the exercise and the source.
    const [zip] = await Promise.all([learner.waitForEvent('download'), learner.click('#hand-in')]);
    assert.strictEqual(zip.suggestedFilename(), 'store7-mine.zip');
    const files = unzipSync(new Uint8Array(fs.readFileSync(await zip.path())));
    assert.deepStrictEqual(Object.keys(files).sort(), ['check.txt', 'mine.asm', 'mine.dmp', 'mine.fxp', 'mine.lst']);
    const native = runNative(Buffer.from(solution), 'mine.asm');
    assert.ok(Buffer.from(files['mine.dmp']).equals(native.dump));
    assert.strictEqual(Buffer.from(files['check.txt']).toString(), 'Your image matches the expected one.\n');
    await learner.close();
    await page.fill('#name', 'tour.asm');
  }

  async function fontSize(context, base) {
    const page = await openPage(context, base);
    const size = () => page.$eval('.cm-scroller', (e) => getComputedStyle(e).fontSize);
    await page.selectOption('#font-size', '22');
    assert.strictEqual(await size(), '22px');
    await page.reload();
    await ready(page);
    assert.strictEqual(await size(), '22px', 'the font size is not kept');
    await screenshot(page, 'projector');
    await page.selectOption('#font-size', '14');
    await page.close();
  }

  // ---- Pop-ups, keys

  async function popups(page) {
    await loadExample(page, 'tour.asm');
    await putCursor(page, tourBytes.toString().indexOf('        org     0'));
    await page.keyboard.type('\t');
    await page.keyboard.press('Control+Space');
    await page.waitForSelector('.cm-tooltip-autocomplete li');
    const box = await page.evaluate(() => {
      const tip = document.querySelector('.cm-tooltip-autocomplete');
      const items = tip.querySelectorAll('li');
      const editor = document.getElementById('source');
      // How many items the eye sees: those whose middle is the topmost
      // thing there.
      let seen = 0;
      for (const li of items) {
        const r = li.getBoundingClientRect();
        const at = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
        if (at && li.contains(at)) seen++;
      }
      return { inEditor: editor.contains(tip), items: items.length, seen };
    });
    assert.ok(!box.inEditor, 'the completion list is drawn inside the editor');
    assert.ok(box.items > 20 && box.seen >= 6, `of ${box.items} completions, ${box.seen} are seen`);
    await axe(page, 'the completion list');
    await page.keyboard.press('Escape');
    await page.keyboard.press('Control+z');
  }

  async function tabAfterEscape(page) {
    await loadExample(page, 'tour.asm');
    await page.click('.cm-content');
    await page.keyboard.press('Escape');
    await page.keyboard.press('Tab');
    assert.ok(!(await page.evaluate(() => document.activeElement.classList.contains('cm-content'))));
    await page.click('.cm-content');
    const before = await source(page);
    await page.keyboard.press('Tab');
    assert.ok(await page.evaluate(() => document.activeElement.classList.contains('cm-content')),
              'Tab left the editor after a click back into it');
    assert.strictEqual((await source(page)).length, before.length + 1, 'Tab did not indent');
    await page.keyboard.press('Control+z');
  }

  async function examplesByKeyboard(page) {
    // Not the first example, so that an arrow key that loads it shows.
    await loadExample(page, 'layout.asm');
    const names = await page.$$eval('#examples option', (l) => l.map((o) => o.value).filter((v) => v));
    await page.focus('#examples');
    for (let i = 0; i < 3; i++) await page.keyboard.press('ArrowDown');
    await page.waitForTimeout(100);
    assert.strictEqual(await page.inputValue('#name'), 'layout.asm', 'an arrow key loaded an example');
    const count = await runs(page);
    await page.keyboard.press('Enter');
    await waitRun(page, count);
    assert.strictEqual(await page.inputValue('#name'), names[2], 'Enter did not load the example chosen');
    assert.strictEqual(await source(page), fs.readFileSync(path.join(examplesDir, names[2]), 'utf8'));
  }

  async function cellsHeld(page) {
    const count = await runs(page);
    await setSource(page, '\tka\n\tka\n\tka\n\torg\t0\n\tka\n');
    await waitRun(page, count);
    assert.match(await status(page), /holds 3 of the 96 cells/);
  }

  // The states the learner meets, each checked by axe in both themes.
  async function states(page) {
    const both = async (state) => {
      await axe(page, `${state}, light`);
      await page.emulateMedia({ colorScheme: 'dark' });
      await axe(page, `${state}, dark`);
      await page.emulateMedia({ colorScheme: 'light' });
    };
    await loadExample(page, 'tour.asm');
    await both('the tour');
    // A lit line with a comment on it: pointing at its cell, 00h, which
    // "jump start ; forward: ..." stores.
    await showView(page, 'listing');
    await page.hover('#map td[data-address="0"]');
    await page.waitForSelector('.cm-nibl-lit');
    assert.ok(await page.$eval('.cm-nibl-lit', (l) => l.querySelector('.tok-comment') !== null),
              'the lit line has no comment');
    await both('a lit line');
    await page.emulateMedia({ colorScheme: 'dark' });
    await screenshot(page, 'lit-dark');
    await page.emulateMedia({ colorScheme: 'light' });
    await page.mouse.move(0, 0);
    // The lint panel.
    const count = await runs(page);
    await setSource(page, 'start:\ttai\t5\n\tjump\tnowhere\n');
    await waitRun(page, count);
    await page.click('.cm-content');
    await page.keyboard.press('Control+Shift+m');
    await page.waitForSelector('.cm-panel-lint');
    await both('the lint panel');
    await page.emulateMedia({ colorScheme: 'dark' });
    await screenshot(page, 'lint-panel-dark');
    await page.emulateMedia({ colorScheme: 'light' });
    await page.keyboard.press('Escape');
    // Find.
    await page.click('.cm-content');
    await page.keyboard.press('Control+f');
    await page.waitForSelector('.cm-search input[name="search"]');
    await page.fill('.cm-search input[name="search"]', 'jump');
    await both('find');
    await page.emulateMedia({ colorScheme: 'dark' });
    await screenshot(page, 'find-dark');
    await page.emulateMedia({ colorScheme: 'light' });
    await page.keyboard.press('Escape');
    // The downloads menu, the listing, the reference.
    await page.click('#downloads summary');
    await both('the download menu');
    await page.keyboard.press('Escape');
    await showView(page, 'listing');
    await both('the listing');
    await showView(page, 'reference');
    await both('the reference');
    await showView(page, 'messages');
    await both('the messages');
    await loadExample(page, 'tour.asm');
  }

  // ---- One screen

  async function oneScreen(context, base) {
    const page = await openPage(context, base);
    await page.setViewportSize({ width: 1366, height: 768 });
    await loadExample(page, 'tour.asm');
    await page.waitForTimeout(200);
    const inView = (selector) => page.$eval(selector, (e) => {
      const r = e.getBoundingClientRect();
      return r.top >= 0 && r.bottom <= innerHeight && r.height > 0 && r.right <= innerWidth;
    });
    for (const selector of ['.cm-editor', '#map', '#messages', '#tabs']) {
      assert.ok(await inView(selector), `${selector} is not in view at 1366x768`);
    }
    const lines = await page.evaluate(() => Math.floor(window.niblEditor.scrollDOM.clientHeight /
                                                      window.niblEditor.defaultLineHeight));
    assert.ok(lines >= 28, `the editor shows ${lines} lines at 1366x768`);
    const codes = await page.$$eval('.cm-nibl-codes .cm-gutterElement', (l) => l.map((e) => e.textContent));
    assert.ok(codes.includes('00:f 0 6'), `no address and nibbles beside the source: ${codes.slice(0, 20)}`);
    await screenshot(page, 'one-screen-1366');
    await page.emulateMedia({ colorScheme: 'dark' });
    await screenshot(page, 'one-screen-1366-dark');
    await page.emulateMedia({ colorScheme: 'light' });

    for (const [width, height] of [[390, 844], [320, 640]]) {
      await page.setViewportSize({ width, height });
      await page.waitForTimeout(200);
      const layout = await page.evaluate(() => ({
        width: document.documentElement.scrollWidth,
        tabs: document.getElementById('tabs').getBoundingClientRect().top,
        small: Array.from(document.querySelectorAll('button, select, input, summary, .button-like, #map td'))
          .filter((e) => e.getClientRects().length > 0 && !e.closest('.visually-hidden') &&
                         !e.classList.contains('visually-hidden'))
          .map((e) => ({ e, r: e.getBoundingClientRect() }))
          .filter(({ r }) => r.width < 24 || r.height < 24)
          .map(({ e, r }) => `${e.id || e.tagName} ${Math.round(r.width)}x${Math.round(r.height)}`),
      }));
      assert.ok(layout.width <= width, `the page is ${layout.width} px wide at ${width}`);
      const most = width < 360 ? 190 : 150;
      assert.ok(layout.tabs < most, `the toolbar takes ${layout.tabs} px before the tabs at ${width}`);
      assert.deepStrictEqual(layout.small, [], `targets under 24 px at ${width}`);
      assert.ok(await page.isVisible('#rename') && await page.isVisible('#go-to-label'));
      await screenshot(page, `phone-${width}`);
      await page.click('#tab-map');
      const cell = await page.$eval('#map td', (td) => td.getBoundingClientRect());
      assert.ok(cell.width >= 24 && cell.height >= 24, `map cells are ${cell.width}x${cell.height}`);
      await screenshot(page, `phone-${width}-map`);
      await page.click('#tab-source');
    }
    // Rename and go to a label by the buttons, as on a touch screen.
    const text = tourBytes.toString();
    await putCursor(page, text.indexOf('jump    start') + 9);
    await page.click('#go-to-label');
    assert.strictEqual((await cursorAt(page)).selected, 'start');
    await page.click('#rename');
    await page.waitForSelector('.cm-nibl-rename input');
    await page.keyboard.press('Escape');
    await page.close();
  }

  // axe on the states of every size, both themes.
  async function everySize(context, base) {
    const page = await openPage(context, base);
    for (const [width, height] of [[1366, 768], [390, 844], [320, 640]]) {
      await page.setViewportSize({ width, height });
      for (const scheme of ['light', 'dark']) {
        await page.emulateMedia({ colorScheme: scheme });
        const at = `${width}x${height}, ${scheme}`;
        await setSource(page, 'start:\ttai\t5\n\tjump\tstart\n');
        await page.keyboard.press('Control+Enter');
        await page.waitForSelector('.cm-lintRange-error');
        await axe(page, `a provisional listing at ${at}`);
        for (const tab of ['listing', 'messages', 'map', 'reference']) {
          if (await page.isVisible(`#tab-${tab}`)) {
            await page.click(`#tab-${tab}`);
            await axe(page, `the ${tab} at ${at}`);
          }
        }
        if (await page.isVisible('#tab-source')) await page.click('#tab-source');
        await page.click('#downloads summary');
        await axe(page, `the download menu at ${at}`);
        await page.keyboard.press('Escape');
      }
    }
    await page.emulateMedia({ colorScheme: 'light' });
    await page.close();
  }

  return { savedWork, twoEmbeds, messagesStay, latin1, crlf, undoName, provisionalWhileTyping,
           pauseKept, quickFix, referencePane, classExercise, fontSize, popups, tabAfterEscape,
           examplesByKeyboard, cellsHeld, states, oneScreen, everySize };
};
