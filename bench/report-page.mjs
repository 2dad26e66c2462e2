// The report page in headless Chromium: how long it takes to load, to sort
// the findings by age, to filter them by a text and to clear that filter,
// each the median of a few tries (a fresh tab per try). Also works on pages
// of earlier versions of the report (the list's older element ids).
// Usage: node bench/report-page.mjs PAGE.html [TRIES]   (needs `npm ci` in tests/report/browser)
import { createRequire } from 'node:module';
import { statSync } from 'node:fs';
import { resolve } from 'node:path';
import { pathToFileURL } from 'node:url';

const require = createRequire(new URL('../tests/report/browser/package.json', import.meta.url));
const { chromium } = require('playwright-core');

const page = process.argv[2];
const tries = Number(process.argv[3] || 5);
if (!page) {
  console.error('usage: node bench/report-page.mjs PAGE.html [TRIES]');
  process.exit(2);
}
const url = pathToFileURL(resolve(page)).href;
const median = (a) => [...a].sort((x, y) => x - y)[Math.floor(a.length / 2)];

// Runs one action in the page and waits until the next frame is drawn.
async function timed(tab, action, arg) {
  return tab.evaluate(async ([action, arg]) => {
    const newer = !!document.getElementById('find-q');
    const q = document.getElementById(newer ? 'find-q' : 'fq');
    const t0 = performance.now();
    if (action === 'sort') {
      document.querySelector(newer ? '#find-table th:nth-child(10) button' : '#ftable th:nth-child(10)').click();
    } else {
      q.value = arg;
      q.dispatchEvent(new Event('input', { bubbles: true }));
    }
    await new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
    return performance.now() - t0;
  }, [action, arg]);
}

const browser = await chromium.launch({ executablePath: '/usr/bin/chromium', args: ['--no-sandbox'] });
const r = { load: [], sort: [], filter: [], clear: [] };
try {
  for (let i = 0; i < tries; ++i) {
    const tab = await browser.newPage({ viewport: { width: 1400, height: 900 } });
    const t0 = Date.now();
    await tab.goto(url, { waitUntil: 'load', timeout: 600000 });
    await tab.evaluate(() => new Promise((res) => requestAnimationFrame(() => setTimeout(res, 0))));
    r.load.push(Date.now() - t0);
    r.sort.push(await timed(tab, 'sort'));
    r.filter.push(await timed(tab, 'filter', 'wp017'));
    r.clear.push(await timed(tab, 'clear', ''));
    await tab.close();
  }
} finally {
  await browser.close();
}
console.log(`page ${page}: ${(statSync(page).size / 1048576).toFixed(2)} MB, medians of ${tries} tries`);
for (const k of Object.keys(r)) console.log(`${k.padEnd(6)} ${median(r[k]).toFixed(0)} ms`);
