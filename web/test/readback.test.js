// Open file with a dump or simulator file, in the same Chromium as
// page.test.js: the editor holds exactly what nibl-dis prints for the same
// file, named after it with .asm, and the page's downloads are the very
// files read; a damaged one is refused with nibl-dis's message and leaves
// the editor as it was; Ctrl+Z brings back the text and name before.
'use strict';
const assert = require('assert');
const fs = require('fs');
const path = require('path');
const { runNativeDis, sampleImageFiles } = require('./common');

module.exports = (h) => {
  const { source, waitRun, runs, loadExample, axe, screenshot, clickDownload, openPage,
          examplesDir } = h;
  const status = (page) => page.textContent('#status');
  const name = (page) => page.inputValue('#name');
  const file = (fileName, bytes) => ({ name: fileName, mimeType: 'application/octet-stream',
                                       buffer: Buffer.from(bytes) });
  const tourFxp = fs.readFileSync(path.join(examplesDir, 'expected', 'tour.fxp'), 'latin1');
  const tourDmp = fs.readFileSync(path.join(examplesDir, 'expected', 'tour.dmp'), 'latin1');

  // Opens a file that is read back, and waits for the run of its source.
  async function readBack(page, fileName, bytes) {
    const count = await runs(page);
    await page.setInputFiles('#open', file(fileName, bytes));
    await waitRun(page, count);
  }

  async function downloaded(page, button) {
    const [download] = await Promise.all([page.waitForEvent('download'), clickDownload(page, button)]);
    return { name: download.suggestedFilename(), bytes: fs.readFileSync(await download.path()) };
  }

  // Every sample's .dmp and .fxp: what nibl-dis prints, and back to the
  // same files through the page's own run. Each in a page of its own, as
  // Chromium lets one page download only some ten files.
  async function samples(context, base) {
    for (const sample of sampleImageFiles()) {
      const page = await openPage(context, base);
      const native = runNativeDis(sample.bytes, sample.name);
      assert.strictEqual(native.status, 0, `nibl-dis ${sample.where}: ${native.messages}`);
      await readBack(page, sample.name, sample.bytes);
      const stem = sample.name.replace(/\.\w+$/, '');
      assert.strictEqual(await source(page), native.source.toString(), `${sample.where} read back`);
      assert.strictEqual(await name(page), `${stem}.asm`, `the name of ${sample.where} read back`);
      assert.strictEqual(await status(page), `${sample.name} read back into ${stem}.asm: nibl ` +
                         'assembles this source to the same image (Ctrl+Z brings back the text ' +
                         'before, and its name).');
      for (const [button, suffix] of [['#download-dmp', '.dmp'], ['#download-fxp', '.fxp']]) {
        const out = await downloaded(page, button);
        assert.strictEqual(out.name, stem + suffix);
        assert.ok(out.bytes.equals(fs.readFileSync(path.join(sample.dir, stem + suffix))),
                  `${stem}${suffix} downloaded after reading back ${sample.where}`);
      }
      await page.close();
    }
  }

  // Which files are read back, refused or opened as sources: the content
  // decides what is read back; a refused file is shown as refused when it
  // is named as an image file, or begins as one and is not named as a
  // source.
  async function refused(page) {
    const doctype = tourFxp.replace('?>', '?>\r\n<!DOCTYPE ArrayOfString>');
    const badDigit = tourDmp.replace('00: f', '00: g');
    const conflict = '<<<<<<< HEAD\n\ttia\t5\n=======\n\ttia\t6\n>>>>>>> theirs\n';
    const refusals = [
      ['old.fxp', doctype],
      ['bad.dmp', badDigit],
      ['handout.txt', tourFxp.replace('</string>', '</string><string>0</string>')],
      ['handout', tourFxp.slice(0, 400)],
      ['empty.fxp', ''],
      ['source.dmp', '\ttia\t5\n'],
      // Past the page's limit for a source too: still told by its name.
      ['huge.fxp', tourFxp + ' '.repeat(1200000)],
    ];
    for (const [fileName, text] of refusals) {
      await loadExample(page, 'counter.asm');
      const before = { source: await source(page), name: await name(page), runs: await runs(page) };
      const native = runNativeDis(Buffer.from(text, 'latin1'), fileName);
      assert.strictEqual(native.status, 1, `nibl-dis reads ${fileName}`);
      const reason = native.messages.toString().replace(`nibl-dis: ${fileName}: `, '').trimEnd();
      const said = `${fileName}: ${reason}. It was not opened: the editor keeps its source.`;
      await page.setInputFiles('#open', file(fileName, Buffer.from(text, 'latin1')));
      await page.waitForFunction((s) => document.getElementById('status').textContent === s, said);
      assert.ok(await page.$eval('#status', (s) => s.classList.contains('bad')));
      // Past the pause: no run came, and nothing changed.
      await page.waitForTimeout(500);
      assert.strictEqual(await source(page), before.source, `${fileName} changed the source`);
      assert.strictEqual(await name(page), before.name, `${fileName} changed the name`);
      assert.strictEqual(await runs(page), before.runs, `${fileName} made a run`);
      assert.strictEqual(await status(page), said, `the refusal of ${fileName} did not stay`);
    }
    await screenshot(page, 'read-back-refused');
    await axe(page, 'a refused file, light');
    await page.emulateMedia({ colorScheme: 'dark' });
    await axe(page, 'a refused file, dark');
    await page.emulateMedia({ colorScheme: 'light' });
    // A source begins as no image file does; one named as a source opens
    // as one, whatever it begins with; a good dump is read back whatever
    // its name.
    for (const [fileName, text] of [['notes.txt', '\ttia\t5\n'], ['conflict.asm', conflict]]) {
      await readBack(page, fileName, text);
      assert.strictEqual(await source(page), text, `${fileName} did not open as a source`);
      assert.strictEqual(await name(page), fileName);
    }
    await readBack(page, 'tour-dump.asm', Buffer.from(tourDmp, 'latin1'));
    assert.strictEqual(await source(page),
                       runNativeDis(Buffer.from(tourDmp, 'latin1'), 'tour-dump.asm').source.toString());
    assert.strictEqual(await name(page), 'tour-dump.asm');
  }

  async function undo(page) {
    await loadExample(page, 'tour.asm');
    const tour = await source(page);
    const bytes = fs.readFileSync(path.join(examplesDir, 'expected', 'table.fxp'));
    await readBack(page, 'table.fxp', bytes);
    const back = await source(page);
    await page.click('.cm-content');
    await page.keyboard.press('Control+z');
    assert.strictEqual(await source(page), tour, 'Ctrl+Z after reading back');
    assert.strictEqual(await name(page), 'tour.asm', 'Ctrl+Z did not bring back the name');
    await page.keyboard.press('Control+y');
    assert.strictEqual(await source(page), back, 'Ctrl+Y after reading back');
    assert.strictEqual(await name(page), 'table.asm', 'Ctrl+Y did not bring back the name');
  }

  // The page after a read-back, at a laptop's size and a phone's, in both
  // themes.
  async function looks(page) {
    for (const [width, height] of [[1366, 768], [390, 844]]) {
      await page.setViewportSize({ width, height });
      await readBack(page, 'tour.fxp', fs.readFileSync(path.join(examplesDir, 'expected', 'tour.fxp')));
      for (const scheme of ['light', 'dark']) {
        await page.emulateMedia({ colorScheme: scheme });
        await screenshot(page, `read-back-${width}x${height}-${scheme}`);
        await axe(page, `a read-back at ${width}x${height}, ${scheme}`);
      }
    }
    await page.emulateMedia({ colorScheme: 'light' });
    await page.setViewportSize({ width: 1360, height: 1100 });
  }

  return { samples, refused, undo, looks };
};
