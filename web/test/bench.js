// The page's figures, measured in the browser test and written into
// bench/RESULTS.md as a section of their own: the first load as the
// browser fetched it, compressed, and the time from the start of a run to
// the page laid out again, on sources that bench/gen.py writes. Measured,
// never asserted: the table says whether each limit is met.
'use strict';
const fs = require('fs');
const os = require('os');
const path = require('path');
const zlib = require('zlib');
const { spawnSync } = require('child_process');
const { repo } = require('./common');

const RESULTS = path.resolve(process.env.NIBL_BENCH_RESULTS || path.join(repo, 'bench', 'RESULTS.md'));
const HEADING = '## The page in the browser';
const REPS = 41;

// What the browser downloads on a first visit, its service worker's
// downloads included, until the page is ready and the worker has kept the
// page: each body the server sent, and its size as gzip at its default
// level would send it. `served` is the server's record of what it sent.
async function firstLoad(page, base, served) {
  served.length = 0;
  await page.goto(base);
  await page.waitForSelector('html[data-ready="true"]');
  await page.evaluate(() => navigator.serviceWorker.ready);
  await page.waitForTimeout(500);
  const files = served.slice();
  return { files, gzip: files.reduce((n, f) => n + f.gzip, 0), raw: files.reduce((n, f) => n + f.raw, 0) };
}

function generated(lines) {
  const run = spawnSync('python3', [path.join(repo, 'bench', 'gen.py'), '--shape', 'mixed',
                                    '--lines', String(lines), '--seed', '1'], { encoding: 'utf8' });
  if (run.status !== 0) throw new Error(`bench/gen.py: ${run.stderr}`);
  return run.stdout;
}

// The median time of REPS runs of the page on one source: from the start
// of a run to the end of the layout it caused, the pause before a run
// excluded. The module's share is measured by the page itself.
async function timeRuns(page, text) {
  await page.evaluate((t) => {
    const view = window.niblEditor;
    view.dispatch({ changes: { from: 0, to: view.state.doc.length, insert: t } });
  }, text);
  return page.evaluate(async (reps) => {
    const button = document.getElementById('assemble');
    button.click();
    await new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve)));
    performance.clearMeasures();
    const whole = [];
    // Each run follows an edit of one comment, as after a keystroke; the
    // edit itself is the editor's, before the run, and not timed.
    const view = window.niblEditor;
    const at = view.state.doc.toString().indexOf(';') + 1;
    for (let i = 0; i < reps; i++) {
      view.dispatch(i % 2 === 0 ? { changes: { from: at, insert: 'x' } }
                                : { changes: { from: at, to: at + 1 } });
      await new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve)));
      const start = performance.now();
      button.click();
      // Style and layout, forced now, belong to the redraw.
      document.body.getBoundingClientRect();
      document.querySelector('.cm-content').getBoundingClientRect();
      whole.push(performance.now() - start);
      await new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve)));
    }
    const median = (list) => [...list].sort((a, b) => a - b)[list.length >> 1];
    const of = (name) => median(performance.getEntriesByName(name).map((e) => e.duration));
    return { run: median(whole), assemble: of('nibl-assemble'), script: of('nibl-run') };
  }, REPS);
}

// The median time from a one-character edit to the result drawn, past
// the pause the page keeps before a run: the edit is made as a keystroke
// makes it, and the clock stops when the run that follows has been laid
// out.
async function editToPaint(page, text) {
  await page.evaluate((t) => {
    const view = window.niblEditor;
    view.dispatch({ changes: { from: 0, to: view.state.doc.length, insert: t } });
  }, text);
  return page.evaluate(async (reps) => {
    const view = window.niblEditor;
    const at = view.state.doc.toString().indexOf(';') + 1;
    const idle = () => new Promise((resolve) => setTimeout(resolve, 450));
    await idle();
    const times = [];
    for (let i = 0; i < reps; i++) {
      const drawn = new Promise((resolve) => {
        document.addEventListener('nibl-run', () => {
          document.body.getBoundingClientRect();
          document.querySelector('.cm-content').getBoundingClientRect();
          resolve(performance.now());
        }, { once: true });
      });
      const start = performance.now();
      view.dispatch(i % 2 === 0 ? { changes: { from: at, insert: 'x' }, userEvent: 'input.type' }
                                : { changes: { from: at, to: at + 1 }, userEvent: 'delete.backward' });
      times.push((await drawn) - start);
      await idle();
    }
    return [...times].sort((a, b) => a - b)[times.length >> 1];
  }, 15);
}

async function runs(page) {
  const large = generated(5000);
  const middle = generated(1000);
  const small = generated(100);
  const pause = Number(/PAUSE_MS = (\d+);/.exec(fs.readFileSync(path.join(repo, 'web', 'src', 'limits.js'), 'utf8'))[1]);
  const figures = { large: await timeRuns(page, large), small: await timeRuns(page, small),
                    largeBytes: Buffer.byteLength(large), smallBytes: Buffer.byteLength(small),
                    middleBytes: Buffer.byteLength(middle), pause };
  figures.edit = {
    small: await editToPaint(page, small) - pause,
    middle: await editToPaint(page, middle) - pause,
    large: await editToPaint(page, large) - pause,
  };
  return figures;
}

const ms = (t) => `${t.toFixed(2)} ms`;
const kb = (b) => `${(b / 1024).toFixed(1)} KiB`;

function summary(f) {
  return `first visit ${kb(f.load.gzip)} gzip-compressed, the worker's included; an edit is drawn ` +
         `${ms(f.edit.large)} past the pause on 5,000 lines, ${ms(f.edit.small)} on 100`;
}

function write(f) {
  const verdict = (value, limit) => (value <= limit ? 'MET' : 'NOT MET');
  const lines = [
    HEADING,
    '',
    `Measured by web/test/page.test.js in headless Chromium (${new Date().toISOString().slice(0, 16).replace('T', ' ')} UTC),`,
    `on sources from \`bench/gen.py --shape mixed --seed 1\`; median of ${REPS} runs each, with the`,
    `load average at ${os.loadavg().map((l) => l.toFixed(2)).join(', ')} (1, 5, 15 min) and ${os.cpus().length} CPUs. A run`,
    'follows an edit of one comment. "Edit to paint" is timed from the edit, made as a keystroke',
    `makes it, to the layout of the run that follows, less the pause of ${f.pause} ms that the page keeps`,
    'before a run (median of 15); "a run and its redraw" from the start of a run to the end of',
    'the layout it causes: the module\'s run and the findings read from it, the editor\'s marks and',
    'gutter, the listing, the map and the messages. The first visit is every body the server',
    'sent until the page was ready and its service worker had kept it, the worker\'s own',
    'downloads included. Not asserted: the figures are read here.',
    '',
    '| measure | measured | limit | verdict |',
    '|---|---|---|---|',
    `| one-character edit to the painted result, 5,000 lines (${kb(f.largeBytes)}), past the pause | ${ms(f.edit.large)} | ≤ 30 ms | ${verdict(f.edit.large, 30)} |`,
    `| the same, 1,000 lines (${kb(f.middleBytes)}) | ${ms(f.edit.middle)} | | |`,
    `| the same, 100 lines (${kb(f.smallBytes)}) | ${ms(f.edit.small)} | | |`,
    `| first visit, gzip-compressed, the service worker's included (${kb(f.load.raw)} as sent) | ${kb(f.load.gzip)} (${f.load.gzip.toLocaleString('en')} bytes) | ≤ 300 KB | ${verdict(f.load.gzip, 300000)} |`,
    '',
    '| source | the module\'s run | the page\'s script, all of it | a run and its redraw |',
    '|---|---|---|---|',
    `| 5,000 lines | ${ms(f.large.assemble)} | ${ms(f.large.script)} | ${ms(f.large.run)} |`,
    `| 100 lines | ${ms(f.small.assemble)} | ${ms(f.small.script)} | ${ms(f.small.run)} |`,
    '',
    '| file of the first load | as sent | gzip |',
    '|---|---|---|',
    ...f.load.files.map((file) => `| ${file.path} | ${kb(file.raw)} | ${kb(file.gzip)} |`),
    '',
  ];
  let text = fs.existsSync(RESULTS) ? fs.readFileSync(RESULTS, 'utf8') : '';
  const at = text.indexOf(HEADING);
  if (at >= 0) {
    const next = text.indexOf('\n## ', at + HEADING.length);
    text = text.slice(0, at) + (next >= 0 ? text.slice(next + 1) : '');
  }
  text = text.replace(/\n*$/, '\n\n') + lines.join('\n');
  fs.writeFileSync(RESULTS, text);
}

module.exports = { firstLoad, runs, write, summary };
