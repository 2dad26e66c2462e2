// The report page in a real browser (Debian's Chromium, headless, driven by
// playwright-core): sorting by keyboard and by click, filtering, printing
// every row, a phone's width, and axe-core's WCAG 2 A/AA rules, on each page
// named in REPORT_PAGES (colon-separated). Screenshots of each page (desktop,
// 390 px, the first page of the print as PDF) go to REPORT_SHOTS when set.
// Run: node --test page.test.mjs   (after npm ci)
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { createRequire } from 'node:module';
import { basename, join, resolve } from 'node:path';
import { pathToFileURL } from 'node:url';

const require = createRequire(import.meta.url);
const { chromium } = require('playwright-core');
const axeSource = require('fs').readFileSync(require.resolve('axe-core/axe.min.js'), 'utf8');

const pages = (process.env.REPORT_PAGES || '').split(':').filter(Boolean);
const shots = process.env.REPORT_SHOTS;
let browser;

before(async () => {
  browser = await chromium.launch({ executablePath: process.env.CHROMIUM || '/usr/bin/chromium', args: ['--no-sandbox'] });
});
after(async () => browser && browser.close());

// A fresh tab on the page; any dialog (a script run from data) fails the test.
async function open(file, viewport = { width: 1400, height: 1000 }) {
  const tab = await browser.newPage({ viewport });
  const errors = [];
  tab.on('pageerror', (e) => errors.push(String(e)));
  tab.on('dialog', (d) => { errors.push('dialog: ' + d.message()); d.dismiss(); });
  await tab.goto(pathToFileURL(resolve(file)).href, { waitUntil: 'load' });
  tab.errors = errors;
  return tab;
}

// The text of the cells of one column of a list's rows as drawn.
const column = (tab, list, col) =>
  tab.$$eval(`#${list}-body tr`, (rows, c) => rows.map((r) => r.cells[c].textContent), col);
const rowCount = (tab, list) => tab.$$eval(`#${list}-body tr`, (rows) => rows.length);
const dataCount = (tab, key) => tab.evaluate((k) => D[k].length, key);

if (pages.length === 0) test('REPORT_PAGES names no page', () => assert.fail('set REPORT_PAGES'));

for (const file of pages) {
  const name = basename(file, '.html');

  test(`${name}: sort by keyboard and by click, numbers as numbers`, async () => {
    const tab = await open(file);
    const n = await dataCount(tab, 'f');
    assert.equal(await rowCount(tab, 'find'), Math.min(n, 100), 'the first page of findings drawn');
    // Number, by keyboard: Enter on the focused heading button.
    const num = tab.locator('#find-table th:nth-child(7) button');
    await num.focus();
    await tab.keyboard.press('Enter');
    assert.equal(await tab.getAttribute('#find-table th:nth-child(7)', 'aria-sort'), 'ascending');
    let v = (await column(tab, 'find', 6)).map(Number);
    assert.deepEqual(v, [...v].sort((a, b) => a - b));
    await tab.keyboard.press('Enter');
    v = (await column(tab, 'find', 6)).map(Number);
    assert.deepEqual(v, [...v].sort((a, b) => b - a), 'descending on the second press');
    // Timeline by its index: #9 before #10 and #99, the rows without one last.
    await tab.click('#find-table th:nth-child(11) button');
    const tl = (await column(tab, 'find', 10)).filter(Boolean).map((t) => Number(t.slice(1)));
    assert.deepEqual(tl, [...tl].sort((a, b) => a - b));
    const withTl = await tab.evaluate(() => D.f.filter((r) => r[9] >= 0).length);
    assert.equal(tl.length, Math.min(withTl, 100));
    // Open pairs by "Open for", longest first on the second click.
    if ((await dataCount(tab, 'o')) > 1) {
      await tab.click('#open-table th:nth-child(10) button');
      await tab.click('#open-table th:nth-child(10) button');
      const ages = await tab.evaluate(() => Array.from(document.querySelectorAll('#open-body tr'), (r) => r.rowIndex));
      assert.ok(ages.length > 1);
      const secs = await tab.evaluate(() => {
        const shown = D.o.map((r) => r[9]).sort((a, b) => b - a);
        return shown.slice(0, 3);
      });
      const first = await column(tab, 'open', 9);
      assert.equal(first[0], await tab.evaluate((s) => {
        const d = Math.floor(s / 86400), h = Math.floor(s / 3600) % 24, m = Math.floor(s / 60) % 60;
        const two = (x) => (x < 10 ? '0' : '') + x;
        return d > 0 ? d + ' d ' + two(h) + ' h' : h > 0 ? h + ' h ' + two(m) + ' min' : m + ' min';
      }, secs[0]));
    }
    assert.deepEqual(tab.errors, []);
    await tab.close();
  });

  test(`${name}: filter by text, by number and kind, and clear`, async () => {
    const tab = await open(file);
    const n = await dataCount(tab, 'f');
    const pick = await tab.evaluate(() => D.f.length ? D.s[D.f[D.f.length - 1][1]] : '');
    await tab.getByLabel('Filter', { exact: true }).nth(1).fill(pick.toLowerCase());
    const apl = await column(tab, 'find', 1);
    assert.ok(apl.length > 0, 'the newest finding\'s workplace finds it');
    assert.ok(apl.every((t) => t.toLowerCase().includes(pick.toLowerCase())), 'only rows holding the text');
    const expected = await tab.evaluate((p) => D.f.filter((r) => [1, 2, 3, 4, 7].some((k) =>
      D.s[r[k]].toLowerCase().includes(p))).length, pick.toLowerCase());
    const count = await tab.textContent('#find-count');
    assert.ok(count.startsWith(expected + (expected === n ? ' rows' : ' of ' + n)), count);
    await tab.getByLabel('Filter', { exact: true }).nth(1).fill('');
    assert.equal(await rowCount(tab, 'find'), Math.min(n, 100), 'cleared');
    await tab.selectOption('#find-fnr', '5011');
    assert.ok((await column(tab, 'find', 6)).every((t) => t === '5011'));
    await tab.selectOption('#find-obj', 'M__');
    assert.ok((await column(tab, 'find', 0)).every((t) => t === 'workplace'));
    if (await tab.$('#find-new')) {
      await tab.selectOption('#find-fnr', '');
      await tab.selectOption('#find-obj', '');
      await tab.check('#find-new');
      const rows = await tab.$$eval('#find-body tr', (rs) => rs.map((r) => !!r.querySelector('.badge.new')));
      assert.ok(rows.length > 0 && rows.every(Boolean), 'new only');
    }
    assert.deepEqual(tab.errors, []);
    await tab.close();
  });

  test(`${name}: print shows every finding and open pair without scroll boxes`, async () => {
    const tab = await open(file);
    const n = await dataCount(tab, 'f');
    if (n <= 2000) {
      // A real print: the browser's own beforeprint draws every row.
      await tab.evaluate(() => addEventListener('beforeprint', () => {
        window.printed = document.querySelectorAll('#find-body tr').length;
      }));
      await tab.pdf({ path: shots ? join(shots, `${name}-print.pdf`) : undefined, format: 'A4' });
      assert.equal(await tab.evaluate(() => window.printed), n);
    }
    // The print media emulated, with the event a print sends.
    await tab.emulateMedia({ media: 'print' });
    await tab.evaluate(() => dispatchEvent(new Event('beforeprint')));
    assert.equal(await rowCount(tab, 'find'), n);
    assert.equal(await rowCount(tab, 'open'), await dataCount(tab, 'o'));
    const clipped = await tab.$$eval('.scroll', (els) => els.filter((e) => getComputedStyle(e).overflow !== 'visible').length);
    assert.equal(clipped, 0);
    assert.equal(await tab.$$eval('details', (ds) => ds.filter((d) => !d.open && !d.closest('.rc')).length), 0,
      'every fold open');
    assert.equal(await tab.$$eval('.rc', (es) => es.filter((e) => getComputedStyle(e).display !== 'none').length), 0,
      'no re-check command printed');
    // The widest table fits the width of A4 less its margins (186 mm at 96 dpi).
    await tab.setViewportSize({ width: 703, height: 1000 });
    const widest = await tab.$$eval('table', (ts) => Math.max(0, ...ts.map((t) => t.getBoundingClientRect().width)));
    assert.ok(widest <= 703, `a table ${widest}px wide`);
    if (shots) await tab.screenshot({ path: join(shots, `${name}-print.png`), clip: { x: 0, y: 0, width: 703, height: 1000 } });
    await tab.evaluate(() => dispatchEvent(new Event('afterprint')));
    assert.equal(await rowCount(tab, 'find'), Math.min(n, 100), 'back to a page of rows');
    await tab.close();
  });

  test(`${name}: re-check commands, drawn by the script as written with the page, copied`, async () => {
    const tab = await open(file);
    const codes = (list) => tab.$$eval(`#${list}-body tr`, (rows) =>
      rows.map((r) => { const c = r.querySelector('td.rc code'); return c ? c.textContent : ''; }));
    const written = { find: await codes('find'), open: await codes('open') };
    assert.ok(written.find.length === 0 || written.find.every((c) => c.startsWith('seqchk-mark --workplace ')));
    assert.ok(written.find.every((c) => / --from \d{8}$/.test(c)), 'each from its day');
    // The script draws the same rows again once a filter was set and cleared.
    for (const [list, nth] of [['find', 1], ['open', 0]]) {
      await tab.getByLabel('Filter', { exact: true }).nth(nth).fill('x');
      await tab.getByLabel('Filter', { exact: true }).nth(nth).fill('');
      assert.deepEqual(await codes(list), written[list], `${list}: the script's commands are the page's`);
    }
    if (written.find.length) {
      const row = tab.locator('#find-body tr').first();
      await row.locator('td.rc summary').click();
      assert.ok(await row.locator('td.rc code').isVisible(), 'opened in place');
      await row.locator('button.copy').click();
      await tab.waitForFunction(() => document.querySelector('#find-body button.copy').textContent !== 'Copy');
      const said = await row.locator('button.copy').textContent();
      if (said.startsWith('Selected')) assert.equal(await tab.evaluate(() => getSelection().toString()), written.find[0]);
      else assert.equal(said, 'Copied');
    }
    assert.deepEqual(tab.errors, []);
    await tab.close();
  });

  test(`${name}: at 390 px nothing overflows but inside a scroll box`, async () => {
    const tab = await open(file, { width: 390, height: 844 });
    const wide = await tab.evaluate(() => {
      const out = [];
      for (const e of document.body.querySelectorAll('*')) {
        if (e.closest('.scroll') || e.closest('script,style,title')) continue;
        const r = e.getBoundingClientRect();
        if (r.width && r.right > window.innerWidth + 1) out.push(e.tagName + '.' + e.className + ' ' + Math.round(r.right));
      }
      return out;
    });
    assert.deepEqual(wide.slice(0, 5), []);
    assert.ok(await tab.evaluate(() => document.documentElement.scrollWidth <= window.innerWidth));
    const svg = await tab.$$eval('.tl svg', (s) => s.slice(0, 3).map((e) => e.getBoundingClientRect().width));
    assert.ok(svg.every((w) => w <= 390), 'timelines scale to the width');
    if (shots) await tab.screenshot({ path: join(shots, `${name}-390.png`), fullPage: false });
    await tab.close();
  });

  test(`${name}: no WCAG 2 A/AA violation (axe-core)`, async () => {
    const tab = await open(file);
    if (shots) await tab.screenshot({ path: join(shots, `${name}-desktop.png`) });
    await tab.addScriptTag({ content: axeSource });
    const res = await tab.evaluate(async () => {
      // Fold open what a click opens, so that it is checked too.
      document.querySelectorAll('details').forEach((d) => { d.open = true; });
      const r = await axe.run(document, { runOnly: { type: 'tag', values: ['wcag2a', 'wcag2aa', 'wcag21a', 'wcag21aa'] } });
      return r.violations.map((v) => `${v.id}: ${v.help} (${v.nodes.length}) e.g. ${v.nodes[0].html.slice(0, 160)}`);
    });
    assert.deepEqual(res, []);
    assert.deepEqual(tab.errors, []);
    await tab.close();
  });

  test(`${name}: database text stays text`, async () => {
    const tab = await open(file);
    const odd = await tab.evaluate(() => D.s.filter((t) => /[<>&]/.test(t)));
    // Every text with markup characters shows as those characters in the drawn page.
    for (const t of odd) {
      await tab.getByLabel('Filter', { exact: true }).nth(1).fill(t.toLowerCase());
      const cells = await tab.$$eval('#find-body td', (tds) => tds.map((c) => c.textContent));
      if ((await tab.textContent('#find-count')).startsWith('0 ')) continue;
      assert.ok(cells.includes(t), `"${t}" shown as text`);
    }
    assert.equal(await tab.$$eval('script', (s) => s.length), 1, 'one script, no other');
    assert.deepEqual(tab.errors, []);
    await tab.close();
  });
}
