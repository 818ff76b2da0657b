// The page as an installed app: after one visit its service worker has the build, so the page
// loads and plays with the network gone; a new build is fetched on the next visit and the old
// one's cache dropped.
import assert from 'node:assert/strict';
import { readFileSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { gzipSync } from 'node:zlib';

import puppeteer from 'puppeteer-core';

import { serve } from '../../tools/web_server.mjs';
import { CLOCK, chromiumArguments, chromiumExecutable, pageFolder } from './support.mjs';

let browser;
before(async () => {
  browser = await puppeteer.launch({
    executablePath: chromiumExecutable(), headless: true, args: chromiumArguments(),
  });
});
after(async () => { await browser?.close(); });

const waitFor = (page, condition, argument) =>
  page.waitForFunction(condition, { timeout: 60000, polling: 20 }, argument);
const cacheNames = (page) => page.evaluate(() => caches.keys());
const versionOf = (folder) => /const VERSION = '([0-9a-f]{16})'/.exec(readFileSync(join(folder, 'sw.js'), 'utf8'))[1];

// A server whose requests are noted, which can be cut off for good.
async function servedAndNoted(t, folder) {
  const { server, url } = await serve(folder, 0);
  const asked = [];
  server.on('request', (request) => asked.push(request.url));
  const cut = () => { server.close(); server.closeAllConnections(); };
  t.after(cut);
  return { url, asked, cut };
}

// A first visit, until the service worker controls the page and has cached the build.
async function visit(t, url) {
  const context = await browser.createBrowserContext();
  t.after(() => context.close());
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (error) => errors.push(error.message));
  t.after(() => assert.deepEqual(errors, [], 'errors on the page'));
  await page.goto(`${url}?two-players&clock=${CLOCK}&mute=1`);
  await waitFor(page, () => window.klot.pictures > 0);
  await waitFor(page, () => navigator.serviceWorker.controller !== null);
  return page;
}

test('after one visit the page loads and plays with the network gone', async (t) => {
  const folder = pageFolder(t);
  const { url, cut } = await servedAndNoted(t, folder);
  const page = await visit(t, url);
  assert.deepEqual(await cacheNames(page), [`klot-${versionOf(folder)}`]);
  cut();
  await page.setOfflineMode(true);
  await page.reload();
  await waitFor(page, () => window.klot.pictures > 0);
  assert.equal(await page.evaluate(() => window.klot.ended), false, 'the game runs offline');
  await page.keyboard.press('Space'); // leaves the title
  await waitFor(page, () => window.klot.frames > 5);
  const before = JSON.parse(await page.evaluate(() => window.klot.state)).left_paddle_y;
  await page.keyboard.press('z');
  await waitFor(page, (was) => JSON.parse(window.klot.state).left_paddle_y !== was, before);
});

test('a new build is fetched on the next visit and the old cache dropped', async (t) => {
  const folder = pageFolder(t);
  const { url, asked } = await servedAndNoted(t, folder);
  const page = await visit(t, url);
  const old = versionOf(folder);
  // The next build: the same files under a new version, as a rebuild of any of them makes.
  const next = [...old].reverse().join('');
  for (const name of ['index.html', 'sw.js']) {
    const text = readFileSync(join(folder, name), 'utf8').replaceAll(old, next);
    writeFileSync(join(folder, name), text);
    writeFileSync(join(folder, `${name}.gz`), gzipSync(text));
    rmSync(join(folder, `${name}.br`), { force: true });
  }
  asked.length = 0;
  await page.reload();
  await waitFor(page, () => window.klot.pictures > 0);
  assert.ok(asked.includes(`/klot.wasm?v=${next}`), `the new build's module is fetched: ${asked}`);
  await waitFor(page, (name) => caches.keys().then((names) => names.join() === name), `klot-${next}`);
  assert.deepEqual(await cacheNames(page), [`klot-${next}`], 'the old build\'s cache is gone');
});
