import fs from 'node:fs/promises';
import http from 'node:http';
import { chromium } from 'playwright-core';
const html = await fs.readFile('/work/wt/checks/build/release/web/index.html');
const json = await fs.readFile('/work/wt/checks/bench/out/page-80000-blocks.json');
const server = http.createServer((q, r) => { if (q.url === '/api/load') { r.writeHead(200, {'Content-Type': 'application/json'}); r.end(json); } else { r.writeHead(200, {'Content-Type': 'text/html; charset=utf-8'}); r.end(html); } });
await new Promise((res) => server.listen(0, '127.0.0.1', res));
const browser = await chromium.launch({ executablePath: '/usr/bin/chromium', args: ['--no-sandbox'] });
const page = await browser.newPage({ viewport: { width: 1600, height: 1000 } });
await page.addInitScript(() => { window.zolmProbe = {}; });
await page.goto(`http://127.0.0.1:${server.address().port}/`);
await page.waitForFunction(() => !document.getElementById('check-summary').textContent.endsWith('…') && !document.getElementById('check-strip').classList.contains('hidden'), null, { timeout: 120000 });
await page.click('#check-summary');
await page.waitForFunction(() => !document.getElementById('check-panel-body').hasAttribute('aria-busy'), null, { timeout: 120000 });
const show = async (label) => console.log(label, JSON.stringify(await page.evaluate(() => window.__t.splice(0).map((r) => r.map((x) => x.toFixed(1)).join('/')))));
await show('open'); console.log('groups', await page.evaluate(() => document.getElementById('check-filter').textContent.slice(0, 200)));
await page.locator('.check-group').first().click();
await show('group');
const name = await page.evaluate(() => document.querySelector('.check-group-what').textContent.match(/«(.*)»$/)[1]);
for (const round of [1, 2]) {
  await page.evaluate(() => window.zolmProbe.referrersOf(''));
  await page.evaluate((name) => { const t = performance.now(); window.zolmProbe.store.createBlock('КОЛЛЕКЦИЯ', name); window.__task = performance.now() - t; }, name);
  await page.waitForFunction(() => !document.getElementById('check-panel-body').hasAttribute('aria-busy'));
  console.log('task', await page.evaluate(() => window.__task)); await show('created');
  await page.evaluate(() => { const s = window.zolmProbe.store; const t = performance.now(); s.deleteBlock(s.blocks[s.blocks.length - 1].id); window.__task = performance.now() - t; });
  await page.waitForFunction(() => !document.getElementById('check-panel-body').hasAttribute('aria-busy'));
  console.log('task', await page.evaluate(() => window.__task)); await show('deleted');
}
await browser.close(); server.close();
