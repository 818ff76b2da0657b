// What the tests of online play on the page share: a page in a browser of its own, the way
// to the online page, hosting, joining, playing until the match has ended.
import assert from 'node:assert/strict';
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';

import puppeteer from 'puppeteer-core';

import { chromiumArguments, chromiumExecutable, runKlot, sleep, temporaryFolder } from './support.mjs';

export const waitFor = (page, condition, argument) =>
  page.waitForFunction(condition, { timeout: 60000, polling: 20 }, argument);
export const screenOf = (page) => page.evaluate(() => window.klot.startScreen);

// A page in a browser of its own, so that neither is a hidden tab; errors on it fail the test.
export async function openOwnBrowser(t, url) {
  const browser = await puppeteer.launch({
    executablePath: chromiumExecutable(), headless: true, args: chromiumArguments(),
  });
  t.after(() => browser.close());
  const page = await browser.newPage();
  const errors = [];
  page.on('pageerror', (error) => errors.push(error.message));
  t.after(() => assert.deepEqual(errors, [], 'errors on the page'));
  await page.goto(url);
  await waitFor(page, () => window.klot.startScreen !== null && window.klot.startScreen.page === 'main');
  return page;
}

// From the first page to the online page, which the module that plays online opens on.
export async function goOnline(page) {
  const shown = await screenOf(page);
  const online = shown.lines.findIndex((line) => line.text === 'online');
  assert.ok(shown.lines[online].enabled, shown.lines[online].reason);
  for (let line = shown.cursor; line < online; line++) {
    await page.keyboard.press('ArrowDown');
  }
  await page.keyboard.press('Enter');
  await waitFor(page, () => window.klot.runs === 2 && window.klot.startScreen !== null &&
    window.klot.startScreen.page === 'online');
}

// Hosts on the online page: the code the server gave.
export async function hostOnline(page) {
  await page.keyboard.press('Enter'); // "host a match"
  await waitFor(page, () => /^[A-Z2-9]{7}$/.test(window.klot.startScreen?.lines[1]?.text ?? ''));
  return (await screenOf(page)).lines[1].text;
}

export async function joinOnline(page, code) {
  await page.keyboard.press('ArrowDown');
  await page.keyboard.press('Enter'); // "join a match": on the code, with no address to type
  await waitFor(page, () => window.klot.startScreen?.page === 'join');
  await page.keyboard.type(code.toLowerCase());
  await page.keyboard.press('ArrowDown');
  await page.keyboard.press('Enter');
}

// Presses keys through the match on a page until it has ended, its recording then read.
export async function playUntilEnded(page, keys) {
  for (let i = 0; !(await page.evaluate(() => window.klot.runs >= 3 && window.klot.recording !== null)); i++) {
    await page.keyboard.press(keys[i % keys.length]);
    await sleep(40);
  }
  return page.evaluate(() => window.klot.recording);
}

export function verifiedNatively(t, recording) {
  const folder = temporaryFolder(t);
  writeFileSync(join(folder, 'match.txt'), recording);
  return runKlot('native', ['--verify', 'match.txt'], folder);
}
