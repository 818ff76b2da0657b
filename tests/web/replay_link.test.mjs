// Replay links on the page in headless Chromium: a link's fragment opens the player on its match,
// whose pictures are the native build's of that recording; a bad fragment gets one message and
// the start screen; the share button puts a link on the clipboard (or in a field)
// and downloads a recording too long for a link.
import assert from 'node:assert/strict';
import { readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, test } from 'node:test';

import puppeteer from 'puppeteer-core';

import {
  CLOCK, chromiumArguments, chromiumExecutable, nativeRun, openPage, pageFolder, randomMatchScript,
  recordingOfLink, replayFragment, showsFrame, temporaryFolder, waitFor,
} from './support.mjs';

const CLIPBOARD = ['clipboard-read', 'clipboard-write', 'clipboard-sanitized-write'];

let browser;
before(async () => {
  browser = await puppeteer.launch({
    executablePath: chromiumExecutable(), headless: true, args: chromiumArguments(),
  });
});
after(async () => { await browser?.close(); });

// A match of random play recorded natively, and its last frame.
function nativeMatch(t, frames, seed) {
  const played = nativeRun(t, randomMatchScript(frames, seed), ['--clock', CLOCK, '--record', 'match.rec']);
  assert.equal(played.status, 0, played.stderr);
  const recording = readFileSync(join(played.folder, 'match.rec'), 'utf8');
  const replayed = nativeRun(t, recording, ['--state', 'final.json']);
  assert.equal(replayed.status, 0, replayed.stderr);
  return { recording, last: JSON.parse(readFileSync(join(replayed.folder, 'final.json'), 'utf8')).frames };
}

const pageState = (page) => page.evaluate(() => ({
  runs: window.klot.runs, player: window.klot.player, message: window.klot.message,
  startScreen: window.klot.startScreen,
}));

// The player shows match, whole: its last frame, which is the native picture of that frame.
async function assertShows(t, page, match, what) {
  await waitFor(page, (last) => window.klot.player?.last === last, match.last)
    .catch(async () => assert.fail(`${what}: ${JSON.stringify(await pageState(page))}`));
  await page.keyboard.press('End');
  await showsFrame(t, page, match.recording, match.last);
}

test('a link opens the player on its match, at the native pictures; a new fragment opens its own', async (t) => {
  const first = nativeMatch(t, 1200, 7);
  const second = nativeMatch(t, 600, 11);
  const page = await openPage(t, browser, pageFolder(t), `?mute=1#${replayFragment(first.recording)}`);
  await assertShows(t, page, first, 'the link');
  const opened = await pageState(page);
  assert.equal(opened.runs, 1, 'the link played at once, with no start screen first');
  assert.equal(opened.message, '');

  // A link pasted into the address of the open page plays too.
  await page.evaluate((fragment) => { location.hash = fragment; }, replayFragment(second.recording));
  await waitFor(page, () => window.klot.runs === 2);
  await assertShows(t, page, second, 'the changed fragment');

  // The fragment stays in the address: a reload opens its match again.
  await page.reload();
  await assertShows(t, page, second, 'the reload');
  assert.equal((await pageState(page)).runs, 1);

  // Escape leaves the player for the start screen, as for a file opened.
  await page.keyboard.press('Escape');
  await waitFor(page, () => window.klot.runs === 2 && window.klot.startScreen !== null);
});

test('a bad fragment gets one message and the start screen, and plays nothing', async (t) => {
  const good = replayFragment('klot-recording 2\n0 end\n');
  const cases = [
    ['a character not of the code', 'replay=AAAA+AAA', /^klot: the replay link cannot be played: it holds .*\+.*, which is not a character of its code$/],
    ['markup', 'replay=<b>bold</b>', /^klot: the replay link cannot be played: it holds .*%.*, which is not a character of its code$/],
    ['a bad checksum', replayFragment('klot-recording 2\n0 end\n', 12345), /^klot: the replay link cannot be played: its checksum does not match its recording$/],
    ['cut short', good.slice(0, 12), /^klot: the replay link cannot be played: it is cut short$/],
    ['too long', `replay=${'A'.repeat(8000)}`, /^klot: the replay link cannot be played: it is 8007 characters long, more than 8000$/],
  ];
  const folder = pageFolder(t);
  for (const [what, fragment, expected] of cases) {
    const page = await openPage(t, browser, folder, `?mute=1#${fragment}`);
    await waitFor(page, () => window.klot.startScreen !== null && window.klot.message !== '');
    const shown = await pageState(page);
    assert.match(shown.message, expected, what);
    assert.equal(shown.message.split('\n').length, 1, `${what}: one line`);
    assert.equal(shown.runs, 1, `${what}: the start screen alone`);
    assert.equal(shown.player, null, what);
    assert.equal(shown.startScreen.page, 'main', what);
    assert.equal(await page.$eval('#message', (message) => message.children.length), 0, `${what}: text, no markup`);
  }
});

// A page whose downloads are kept in window.saved, as { name, text }, instead of saved to disk.
async function keepDownloads(page) {
  await page.evaluate(() => {
    window.saved = [];
    HTMLAnchorElement.prototype.click = function click() {
      const name = this.download;
      window.saved.push(fetch(this.href).then((response) => response.text()).then((text) => ({ name, text })));
    };
  });
}
const downloads = (page) => page.evaluate(() => Promise.all(window.saved));

test('the share button puts the link of the match watched on the clipboard, or in a field', async (t) => {
  const match = nativeMatch(t, 1200, 7);
  const files = temporaryFolder(t);
  writeFileSync(join(files, 'match.rec'), match.recording);
  const context = await browser.createBrowserContext();
  const page = await openPage(t, context, pageFolder(t), '?mute=1');
  t.after(() => context.close()); // after the page's own closing
  const origin = new URL(page.url()).origin;
  await context.overridePermissions(origin, CLIPBOARD);
  await waitFor(page, () => window.klot.startScreen !== null);
  assert.equal(await page.$eval('#share', (button) => button.disabled), true, 'nothing to share yet');
  await (await page.$('#recording-file')).uploadFile(join(files, 'match.rec'));
  await waitFor(page, () => window.klot.player !== null && !document.getElementById('share').disabled);
  const link = await sharedLink(page);
  assert.ok(link.startsWith(`${origin}/#replay=`), link.slice(0, 80));
  assert.ok(link.length <= origin.length + 2 + 8000, `${link.length} characters`);
  assert.equal(recordingOfLink(link), match.recording);
  assert.equal(await page.$eval('#share-link', (field) => field.hidden), true);

  // Without the clipboard the link shows in a field, chosen for copying.
  await page.evaluate(() => {
    navigator.clipboard.writeText = () => Promise.reject(new DOMException('not allowed', 'NotAllowedError'));
  });
  await page.click('#share');
  await waitFor(page, () => !document.getElementById('share-link').hidden);
  assert.equal(await page.$eval('#share-link', (field) => field.value), link, 'the same link');
  assert.equal(await page.evaluate(() => document.activeElement.id), 'share-link');
  assert.match(await page.evaluate(() => window.klot.message), /copy the link to this match from the field/);

  // The link the page made opens its match.
  const opened = await openPage(t, browser, pageFolder(t), `?mute=1${new URL(link).hash}`);
  await assertShows(t, opened, match, 'the shared link');
});

// Share link pressed, the page's message read, and the link the clipboard then holds.
async function sharedLink(page) {
  await page.bringToFront(); // the clipboard takes writes from the focused page alone
  await page.click('#share');
  await waitFor(page, () => /clipboard/.test(window.klot.message));
  assert.match(await page.evaluate(() => window.klot.message), /^The link to this match is on the clipboard \(\d+ characters\)\.$/);
  return page.evaluate(() => navigator.clipboard.readText());
}

test('the match just played, and a kept match in the player, are shared too', async (t) => {
  const context = await browser.createBrowserContext();
  const page = await openPage(t, context, pageFolder(t), `?clock=${CLOCK}&mute=1`);
  t.after(() => context.close()); // after the page's own closing
  await context.overridePermissions(new URL(page.url()).origin, CLIPBOARD);
  await waitFor(page, () => window.klot.startScreen !== null);
  await page.keyboard.press('Enter'); // two players here
  await waitFor(page, () => window.klot.startScreen === null && window.klot.pictures > 0);
  await page.keyboard.press('Space');
  await waitFor(page, () => window.klot.frames > 30);
  await page.keyboard.press('Escape');
  await waitFor(page, () => window.klot.runs === 2 && window.klot.startScreen !== null && window.klot.keptSaves === 1);
  const recording = await page.evaluate(() => window.klot.recording);
  assert.equal(recordingOfLink(await sharedLink(page)), recording);

  // "watch a recording", the newest kept match: the one just played, with when and how.
  const { lines, cursor } = await page.evaluate(() => window.klot.startScreen);
  for (let i = cursor; i < lines.findIndex((line) => line.text === 'watch a recording'); i++) {
    await page.keyboard.press('ArrowDown');
  }
  await page.keyboard.press('Enter');
  await waitFor(page, () => window.klot.startScreen?.page === 'watch');
  await page.keyboard.press('Enter');
  await waitFor(page, () => window.klot.player !== null);
  const kept = recordingOfLink(await sharedLink(page));
  assert.equal(kept.replace(/^# (played |way of play: ).*\n/gm, ''), recording);
  assert.match(kept, /^# way of play: two players here$/m);
});

test('a recording too long for a link is downloaded as a file, the message saying why', async (t) => {
  const long = nativeMatch(t, 8000, 5).recording;
  const files = temporaryFolder(t);
  writeFileSync(join(files, 'long.rec'), long);
  const page = await openPage(t, browser, pageFolder(t), '?mute=1');
  await keepDownloads(page);
  await waitFor(page, () => window.klot.startScreen !== null);
  await (await page.$('#recording-file')).uploadFile(join(files, 'long.rec'));
  await waitFor(page, () => window.klot.player !== null && !document.getElementById('share').disabled);
  await page.click('#share');
  await waitFor(page, () => /downloaded/.test(window.klot.message));
  const [saved, ...others] = await downloads(page);
  assert.deepEqual(others, []);
  assert.match(saved.name, /^klot-\d{4}-\d\d-\d\d-\d{6}\.rec$/);
  assert.equal(saved.text, long);
  assert.match(await page.evaluate(() => window.klot.message), new RegExp(
    `^klot: the recording is too long for a link \\(\\d+ characters packed, at most 8000\\); share the file, downloaded as ${saved.name.replace(/\./g, '\\.')}$`));
});
