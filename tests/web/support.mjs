// What the web tests share: where the builds are, running them, reading their PNGs, scripts
// of random play, and a headless Chromium on the page served from a folder of its own.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { accessSync, constants, cpSync, existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { delimiter, dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { deflateRawSync, inflateRawSync, inflateSync } from 'node:zlib';

import { serve } from '../../tools/web_server.mjs';

const here = dirname(fileURLToPath(import.meta.url));
export const SOURCE = resolve(here, '../..');
export const NATIVE = process.env.KLOT_NATIVE || join(SOURCE, 'build/klot');
export const WEB_BUILD = process.env.KLOT_WEB_BUILD || join(SOURCE, 'build-web');
export const CLOCK = '12:34:56.78';
export const PAGE_FILES = ['index.html', 'page.js', 'share.js', 'page.css', 'klot.js', 'klot.wasm', 'klot-online.js',
  'klot-online.wasm', 'sw.js',
  'manifest.webmanifest', 'klot.svg', 'icon-192.png', 'icon-512.png'];
// The compressed forms the build makes beside each of those: brotli only where it was found.
export const FORMS = ['', '.gz', '.br'];

// A folder of its own for a test, removed when the test ends.
export function temporaryFolder(t) {
  const folder = mkdtempSync(join(tmpdir(), 'klot-web-'));
  t.after(() => rmSync(folder, { recursive: true, force: true }));
  return folder;
}

// Runs a build of klot in folder; node runs the wasm build.
export function runKlot(build, args, folder) {
  const [command, prefix] =
    build === 'native' ? [NATIVE, []] : [process.execPath, [join(WEB_BUILD, 'klot-cli.js')]];
  const result = spawnSync(command, [...prefix, ...args], { cwd: folder, encoding: 'utf8' });
  return { status: result.status, stdout: result.stdout, stderr: result.stderr };
}

// The colour numbers and palette of an 8-bit indexed PNG: what both writers must agree on,
// whatever compression each chose.
export function readIndexedPng(path) {
  const bytes = readFileSync(path);
  let at = 8;
  let width = 0;
  let height = 0;
  let palette = null;
  const data = [];
  while (at < bytes.length) {
    const length = bytes.readUInt32BE(at);
    const type = bytes.toString('latin1', at + 4, at + 8);
    const body = bytes.subarray(at + 8, at + 8 + length);
    if (type === 'IHDR') {
      width = body.readUInt32BE(0);
      height = body.readUInt32BE(4);
      if (body[8] !== 8 || body[9] !== 3) {
        throw new Error(`${path}: not an 8-bit indexed PNG`);
      }
    } else if (type === 'PLTE') {
      palette = Buffer.from(body);
    } else if (type === 'IDAT') {
      data.push(body);
    }
    at += 12 + length;
  }
  const raw = inflateSync(Buffer.concat(data));
  const indices = Buffer.alloc(width * height);
  for (let y = 0; y < height; y++) {
    const filter = raw[y * (width + 1)];
    if (filter !== 0) {
      throw new Error(`${path}: row ${y} has filter ${filter}; the writers use none`);
    }
    raw.copy(indices, y * width, y * (width + 1) + 1, (y + 1) * (width + 1));
  }
  return { width, height, palette, indices };
}

// The RGBA picture an indexed PNG shows.
export function rgbaOf(image) {
  const rgba = Buffer.alloc(image.width * image.height * 4);
  for (let i = 0; i < image.indices.length; i++) {
    image.palette.copy(rgba, i * 4, image.indices[i] * 3, image.indices[i] * 3 + 3);
    rgba[i * 4 + 3] = 255;
  }
  return rgba;
}

// A match of random play: both paddles' keys, changes of pace (+ and -), the odd other key,
// and an end line; states and screens saved on the way. Seeded, so a failure repeats.
export function randomMatchScript(frames, seed) {
  let state = seed >>> 0;
  const next = (n) => {
    state = (Math.imul(state, 1664525) + 1013904223) >>> 0;
    return state % n;
  };
  const keys = ['a', 'z', 'a', 'z', 'up', 'down', 'kp8', 'kp2', '+', '-', 'space', 'shift', 'q'];
  const lines = ['# random play, both paddles, changes of pace'];
  let checkpoint = 10000;
  for (let frame = 0; frame < frames; frame += 1 + next(12)) {
    if (frame >= checkpoint) {
      lines.push(`${checkpoint} state mid-${checkpoint}.json`, `${checkpoint} shot mid-${checkpoint}.png`);
      checkpoint += 10000;
    }
    lines.push(`${frame} ${next(10) === 0 ? 'ahead' : 'key'} ${keys[next(keys.length)]}`);
  }
  lines.push(`${frames} end`);
  return `${lines.join('\n')}\n`;
}

// Debian's Chromium: its wrapper on PATH starts this executable, which the driver needs.
export function chromiumExecutable() {
  if (process.env.CHROMIUM) {
    return process.env.CHROMIUM;
  }
  for (const candidate of ['/usr/lib/chromium/chromium',
    ...process.env.PATH.split(delimiter).map((folder) => join(folder, 'chromium'))]) {
    try {
      accessSync(candidate, constants.X_OK);
      return candidate;
    } catch {
      // not there
    }
  }
  throw new Error('no chromium found: install Debian\'s chromium package');
}

export function chromiumArguments() {
  // Chromium's sandbox refuses to start as root; as anyone else it stays on.
  return process.getuid && process.getuid() === 0 ? ['--no-sandbox'] : [];
}

// A folder served as a web host would: the built page plus any files a test adds.
export function pageFolder(t, extra = {}) {
  const folder = temporaryFolder(t);
  for (const name of PAGE_FILES) {
    for (const form of FORMS.filter((suffix) => suffix === '' || existsSync(join(WEB_BUILD, name + suffix)))) {
      cpSync(join(WEB_BUILD, name + form), join(folder, name + form));
    }
  }
  for (const [name, text] of Object.entries(extra)) {
    const path = join(folder, name);
    spawnSync('mkdir', ['-p', dirname(path)]);
    writeFileSync(path, text);
  }
  return folder;
}

export const sleep = (ms) => new Promise((done) => setTimeout(done, ms));

// A page on its own server, in the browser (or browser context) given; errors on the page fail
// the test.
export async function openPage(t, from, folder, query) {
  const { server, url } = await serve(folder, 0);
  t.after(() => server.close());
  const page = await from.newPage();
  t.after(() => page.close());
  const errors = [];
  page.on('pageerror', (error) => errors.push(error.message));
  t.after(() => assert.deepEqual(errors, [], 'errors on the page'));
  await page.setViewport({ width: 1400, height: 1100 });
  await page.goto(`${url}${query}`);
  return page;
}

// The canvas's RGBA pixels.
export const canvasPixels = async (page) => Buffer.from(await page.evaluate(() => Array.from(
  document.getElementById('screen').getContext('2d').getImageData(0, 0, 640, 480).data)));

export const waitFor = (page, condition, argument) =>
  page.waitForFunction(condition, { timeout: 60000, polling: 20 }, argument);

// The native headless build playing script, in a folder of its own.
export function nativeRun(t, script, args) {
  const folder = temporaryFolder(t);
  writeFileSync(join(folder, 'script.txt'), script);
  const result = runKlot('native', ['--headless', '--script', 'script.txt', ...args], folder);
  return { ...result, folder };
}

// The player's timeline covers the picture's last two text rows while it shows.
export const TIMELINE_TOP = 448;
export const BAR_LEFT = 16;
export const BAR_WIDTH = 608;
// The pixels that differ between two pictures above the timeline.
export function differentAboveTimeline(expected, shown) {
  let different = 0;
  for (let i = 0; i < TIMELINE_TOP * 640 * 4; i += 4) {
    different += expected.compare(shown, i, i + 4, i, i + 4) === 0 ? 0 : 1;
  }
  return different;
}
// The native headless picture of a recording once it has played that many frames.
export function nativePicture(t, recording, frames) {
  const native = nativeRun(t, recording, ['--max-frames', String(frames), '--screenshot', 'at.png']);
  assert.equal(native.status, 0, native.stderr);
  return rgbaOf(readIndexedPng(join(native.folder, 'at.png')));
}
// Waits for the player to stand paused at a frame, and checks its picture against the native one.
export async function showsFrame(t, page, recording, frame) {
  await waitFor(page, (at) => window.klot.player?.frame === at && !window.klot.player.playing, frame);
  const different = differentAboveTimeline(nativePicture(t, recording, frame), await canvasPixels(page));
  assert.equal(different, 0, `frame ${frame}: pixels differ from the native picture`);
}

// The CRC-32 of zip and PNG, which a replay link holds of its recording.
function crc32(bytes) {
  let crc = 0xffffffff;
  for (const byte of bytes) {
    crc ^= byte;
    for (let bit = 0; bit < 8; bit++) {
      crc = crc & 1 ? 0xedb88320 ^ (crc >>> 1) : crc >>> 1;
    }
  }
  return (crc ^ 0xffffffff) >>> 0;
}

// A replay link's fragment made here, with zlib at its best: version 1, length, CRC-32, raw
// deflate, in base64url; checksum replaces the CRC when given.
export function replayFragment(recording, checksum = null) {
  const text = Buffer.from(recording);
  const header = Buffer.alloc(9);
  header[0] = 1;
  header.writeUInt32LE(text.length, 1);
  header.writeUInt32LE(checksum ?? crc32(text), 5);
  return `replay=${Buffer.concat([header, deflateRawSync(text, { level: 9 })]).toString('base64url')}`;
}

// The recording a replay link holds, its length and checksum checked.
export function recordingOfLink(link) {
  const bytes = Buffer.from(/#replay=([A-Za-z0-9_-]*)$/.exec(link)[1], 'base64url');
  assert.equal(bytes[0], 1, 'the version');
  const text = inflateRawSync(bytes.subarray(9));
  assert.equal(text.length, bytes.readUInt32LE(1), 'the length');
  assert.equal(crc32(text), bytes.readUInt32LE(5), 'the checksum');
  return text.toString('utf8');
}
