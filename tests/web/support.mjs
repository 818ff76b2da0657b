// What the web tests share: where the builds are, running them, reading their PNGs, scripts
// of random play, and a headless Chromium on the page served from a folder of its own.
import { spawnSync } from 'node:child_process';
import { accessSync, constants, cpSync, existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { delimiter, dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { inflateSync } from 'node:zlib';

const here = dirname(fileURLToPath(import.meta.url));
export const SOURCE = resolve(here, '../..');
export const NATIVE = process.env.KLOT_NATIVE || join(SOURCE, 'build/klot');
export const WEB_BUILD = process.env.KLOT_WEB_BUILD || join(SOURCE, 'build-web');
export const CLOCK = '12:34:56.78';
export const PAGE_FILES = ['index.html', 'page.js', 'page.css', 'klot.js', 'klot.wasm', 'klot-online.js',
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
