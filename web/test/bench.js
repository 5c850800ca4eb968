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

// What the browser fetches on a first visit, until the page is ready,
// each file as gzip at its default level would send it.
async function firstLoad(page, base) {
  const bodies = [];
  const listener = (response) => bodies.push(response.body().then((body) => ({
    url: response.url(), raw: body.length, gzip: zlib.gzipSync(body).length,
  }), () => null));
  page.on('response', listener);
  await page.goto(base);
  await page.waitForSelector('html[data-ready="true"]');
  // The worker's own fetches of the same files are no part of the load.
  page.off('response', listener);
  const files = (await Promise.all(bodies)).filter(Boolean);
  const total = files.reduce((n, f) => n + f.gzip, 0);
  return { files, gzip: total, raw: files.reduce((n, f) => n + f.raw, 0) };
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

async function runs(page) {
  const large = generated(5000);
  const small = generated(100);
  return { large: await timeRuns(page, large), small: await timeRuns(page, small),
           largeBytes: Buffer.byteLength(large), smallBytes: Buffer.byteLength(small) };
}

const ms = (t) => `${t.toFixed(2)} ms`;
const kb = (b) => `${(b / 1024).toFixed(1)} KiB`;

function summary(f) {
  return `first load ${kb(f.load.gzip)} gzip-compressed; a run and its redraw takes ` +
         `${ms(f.large.run)} on 5,000 lines, ${ms(f.small.run)} on 100`;
}

function write(f) {
  const verdict = (value, limit) => (value <= limit ? 'MET' : 'NOT MET');
  const lines = [
    HEADING,
    '',
    `Measured by web/test/page.test.js in headless Chromium (${new Date().toISOString().slice(0, 16).replace('T', ' ')} UTC),`,
    `on sources from \`bench/gen.py --shape mixed --seed 1\`; median of ${REPS} runs each, with the`,
    `load average at ${os.loadavg().map((l) => l.toFixed(2)).join(', ')} (1, 5, 15 min) and ${os.cpus().length} CPUs. A run`,
    'follows an edit of one comment, and is timed from its start to the end of the layout it',
    'causes: the module\'s run and the diagnostics read from it, the editor\'s diagnostics, the',
    'listing, the map and the messages; the pause after a keystroke is excluded. Not',
    'asserted: the figures are read here.',
    '',
    '| measure | measured | limit | verdict |',
    '|---|---|---|---|',
    `| 5,000-line source (${kb(f.largeBytes)}): assembling and redrawing | ${ms(f.large.run)} | ≤ 30 ms | ${verdict(f.large.run, 30)} |`,
    `| 100-line source (${kb(f.smallBytes)}): the same | ${ms(f.small.run)} | ≤ 5 ms | ${verdict(f.small.run, 5)} |`,
    `| first load, gzip-compressed (${kb(f.load.raw)} as sent) | ${kb(f.load.gzip)} (${f.load.gzip.toLocaleString('en')} bytes) | ≤ 250 KB | ${verdict(f.load.gzip, 250000)} |`,
    '',
    '| source | the module\'s run | the page\'s script, all of it | with style and layout |',
    '|---|---|---|---|',
    `| 5,000 lines | ${ms(f.large.assemble)} | ${ms(f.large.script)} | ${ms(f.large.run)} |`,
    `| 100 lines | ${ms(f.small.assemble)} | ${ms(f.small.script)} | ${ms(f.small.run)} |`,
    '',
    '| file of the first load | as sent | gzip |',
    '|---|---|---|',
    ...f.load.files.map((file) => `| ${new URL(file.url).pathname} | ${kb(file.raw)} | ${kb(file.gzip)} |`),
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
