// What the tests of online play on the page share: a page in a browser of its own, the way
// to the online page, hosting, joining, playing until the match has ended.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';

import puppeteer from 'puppeteer-core';

import {
  NATIVE, chromiumArguments, chromiumExecutable, runKlot, sleep, temporaryFolder,
} from './support.mjs';

// A match server the test does not start: the host of one on its default ports, as the check
// across address translation runs in a namespace of its own.
const OUTSIDE_SERVER = process.env.KLOT_ONLINE_SERVER;
// What a native side runs under, as `ip netns exec NAME` for a player in another home.
const NATIVE_PREFIX = (process.env.KLOT_NATIVE_PREFIX ?? '').split(' ').filter(Boolean);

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
  page.klotLines = []; // what the program printed, to explain a failure
  page.on('console', (line) => page.klotLines.push(line.text()));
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

// Presses keys through the match on a page until it has ended, its recording then read; a
// match not over within the limit fails the test.
export async function playUntilEnded(page, keys, limitMs = 90000) {
  const began = Date.now();
  for (let i = 0; !(await page.evaluate(() => window.klot.runs >= 3 && window.klot.recording !== null)); i++) {
    if (Date.now() - began > limitMs) {
      throw new Error(`the match was not over within ${limitMs / 1000} s, at frame ${await page.evaluate(() => window.klot.frames)}`);
    }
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

// A native program of this build running beside the test, in a folder and home of its own,
// its standard output and error kept as they come; ended when the test ends.
export function startNative(t, program, args, folder) {
  const path = join(dirname(NATIVE), program);
  const [command, ...before] = NATIVE_PREFIX.length > 0 ? NATIVE_PREFIX : [path];
  const child = spawn(command, NATIVE_PREFIX.length > 0 ? [...before, path, ...args] : args, {
    cwd: folder,
    env: { ...process.env, HOME: folder, XDG_CONFIG_HOME: join(folder, 'config'), XDG_DATA_HOME: join(folder, 'data') },
  });
  const seen = { out: '', err: '', status: null };
  child.stdout.on('data', (chunk) => { seen.out += chunk; });
  child.stderr.on('data', (chunk) => { seen.err += chunk; });
  seen.done = new Promise((resolve) => child.on('exit', (status) => { seen.status = status; resolve(status); }));
  t.after(() => { if (seen.status === null) { child.kill(); } });
  seen.child = child;
  return seen;
}

// Waits until a native program's output matches, up to a limit; the match.
export async function outputMatching(seen, pattern, stream = 'err', limitMs = 20000) {
  for (const began = Date.now(); Date.now() - began < limitMs; await sleep(20)) {
    const found = pattern.exec(seen[stream]);
    if (found) {
      return found;
    }
    if (seen.status !== null) {
      break;
    }
  }
  throw new Error(`no ${pattern} in its output: ${seen.out}${seen.err}`);
}

// A match server on free ports of 127.0.0.1, or the one outside: its host, UDP and WebSocket ports.
export async function startServer(t) {
  if (OUTSIDE_SERVER) {
    return { host: OUTSIDE_SERVER, udp: 27316, ws: 27317, process: null };
  }
  const folder = temporaryFolder(t);
  const server = startNative(t, 'klot-server', ['--port', '0', '--ws-port', '0', '--bind', '127.0.0.1'], folder);
  const [, udp, ws] = await outputMatching(server, /listening on 127\.0\.0\.1:(\d+), WebSocket ws:\/\/127\.0\.0\.1:(\d+)\//, 'out');
  return { host: '127.0.0.1', udp: Number(udp), ws: Number(ws), process: server };
}

// One native side's keys: a serve every 25 frames and its paddle's keys between them.
export function sideScript(keys, frames) {
  const lines = [];
  for (let frame = 0; frame < frames; frame += 25) {
    lines.push([frame, 'key space']);
  }
  for (let frame = 3, i = 0; frame < frames; i++, frame += 5 + (i % 13)) {
    lines.push([frame, `ahead ${keys[i % keys.length]}`]);
  }
  lines.sort((a, b) => a[0] - b[0]);
  return lines.map(([frame, line]) => `${frame} ${line}\n`).join('');
}

export const withoutComments = (recording) => recording.split('\n').filter((line) => !line.startsWith('#')).join('\n');

// Runs a test's body; when it fails, what each page's program printed is told beside the failure.
export async function explained(t, pages, body) {
  try {
    await body();
  } catch (error) {
    for (const [name, page] of Object.entries(pages)) {
      t.diagnostic(`${name}: ${page.klotLines.join(' | ')}`);
    }
    throw error;
  }
}
