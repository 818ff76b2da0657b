// The page as its server sends it: each file in the form the browser takes (brotli, gzip or
// none) with its type and cache policy, and a first load in Chromium that comes compressed.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { existsSync, readFileSync, writeFileSync } from 'node:fs';
import { request } from 'node:http';
import { join } from 'node:path';
import { test } from 'node:test';
import { brotliDecompressSync, gunzipSync } from 'node:zlib';

import puppeteer from 'puppeteer-core';

import { IMMUTABLE, REVALIDATE, serve } from '../../tools/web_server.mjs';
import {
  CLOCK, PAGE_FILES, SOURCE, WEB_BUILD, chromiumArguments, chromiumExecutable, pageFolder,
  temporaryFolder,
} from './support.mjs';

const BROTLI = existsSync(join(WEB_BUILD, 'klot.wasm.br'));
// The files index.html names with the build's version; the rest keep their names from build to build.
const VERSIONED = ['klot.js', 'klot.wasm', 'klot-online.js', 'klot-online.wasm', 'page.js', 'share.js', 'page.css'];

// One request, its status, headers and body as sent (not decoded).
function fetchRaw(url, headers = {}, method = 'GET') {
  return new Promise((done, fail) => {
    const asking = request(url, { headers, method }, (response) => {
      const chunks = [];
      response.on('data', (chunk) => chunks.push(chunk));
      response.on('end', () => done({ status: response.statusCode, headers: response.headers, body: Buffer.concat(chunks) }));
    });
    asking.on('error', fail);
    asking.end();
  });
}

async function servedPage(t) {
  const folder = pageFolder(t);
  const { server, url } = await serve(folder, 0);
  t.after(() => server.close());
  return { folder, url };
}

// The address index.html gives each file: the build's version in its query.
function addresses(folder) {
  const html = readFileSync(join(folder, 'index.html'), 'utf8');
  const version = /klot\.js\?v=([0-9a-f]{16})"/.exec(html)[1];
  return { version, of: (name) => (VERSIONED.includes(name) ? `${name}?v=${version}` : name.replace('index.html', '')) };
}

test('every file of the page comes in the form asked for, with its type and cache policy', async (t) => {
  const { folder, url } = await servedPage(t);
  const { of } = addresses(folder);
  const types = {
    'index.html': 'text/html; charset=utf-8', 'page.js': 'text/javascript; charset=utf-8',
    'share.js': 'text/javascript; charset=utf-8',
    'page.css': 'text/css; charset=utf-8', 'klot.js': 'text/javascript; charset=utf-8',
    'klot.wasm': 'application/wasm', 'klot-online.js': 'text/javascript; charset=utf-8',
    'klot-online.wasm': 'application/wasm', 'sw.js': 'text/javascript; charset=utf-8',
    'manifest.webmanifest': 'application/manifest+json', 'klot.svg': 'image/svg+xml',
    'icon-192.png': 'image/png', 'icon-512.png': 'image/png',
  };
  const decode = { br: brotliDecompressSync, gzip: gunzipSync, none: (body) => body };
  // Accept-Encoding, and the encoding that comes back.
  const askings = [['gzip, deflate, br, zstd', BROTLI ? 'br' : 'gzip'], ['gzip, deflate', 'gzip'],
    ['br;q=0, gzip;q=0.5', 'gzip'], ['identity', 'none'], ['', 'none'], ['*', BROTLI ? 'br' : 'gzip']];
  for (const name of PAGE_FILES) {
    const plain = readFileSync(join(folder, name));
    for (const [accept, expected] of askings) {
      const what = `${name} with '${accept}'`;
      const response = await fetchRaw(`${url}${of(name)}`, { 'Accept-Encoding': accept });
      assert.equal(response.status, 200, what);
      assert.equal(response.headers['content-encoding'] ?? 'none', expected, what);
      assert.equal(response.headers['content-type'], types[name], what);
      assert.equal(response.headers.vary, 'Accept-Encoding', what);
      assert.equal(response.headers['cache-control'], VERSIONED.includes(name) ? IMMUTABLE : REVALIDATE, what);
      assert.equal(Number(response.headers['content-length']), response.body.length, what);
      assert.ok(decode[expected](response.body).equals(plain), `${what}: the file's own bytes`);
      if (expected !== 'none') {
        assert.ok(response.body.length < plain.length, `${what}: smaller`);
      }
    }
  }
});

test('a file checked again is not sent again; odd and outside addresses are refused', async (t) => {
  const { url } = await servedPage(t);
  const first = await fetchRaw(url, { 'Accept-Encoding': 'gzip' });
  const again = await fetchRaw(url, { 'Accept-Encoding': 'gzip', 'If-None-Match': first.headers.etag });
  assert.equal(again.status, 304);
  assert.equal(again.body.length, 0);
  // Another form has another tag: a cached gzip body is never taken for the plain one.
  const plain = await fetchRaw(url, { 'If-None-Match': first.headers.etag });
  assert.equal(plain.status, 200);
  const head = await fetchRaw(`${url}page.js`, { 'Accept-Encoding': 'gzip' }, 'HEAD');
  assert.equal(head.status, 200);
  assert.equal(head.body.length, 0);
  assert.equal(head.headers['content-encoding'], 'gzip');
  for (const [path, status] of [['%E0%A4%A', 403], ['..%2f..%2fetc%2fpasswd', 403], ['missing.js', 404],
    ['page.js%00', 404]]) {
    assert.equal((await fetchRaw(`${url}${path}`)).status, status, path);
  }
});

test('the version index.html gives its files changes with any of them', (t) => {
  const folder = temporaryFolder(t);
  const template = join(folder, 'template.html');
  writeFileSync(template, '<script src="a.js?v=@KLOT_PAGE_VERSION@"></script>\n');
  const versionOf = (contents) => {
    writeFileSync(join(folder, 'a.js'), contents);
    const out = join(folder, 'out');
    const result = spawnSync('cmake', [`-DHASHED=${join(folder, 'a.js')}|${template}`,
      `-DTEMPLATES=${template}`, `-DOUT=${out}`, '-P', join(SOURCE, 'web/stamp_version.cmake')], { encoding: 'utf8' });
    assert.equal(result.status, 0, result.stderr);
    return /v=([0-9a-f]+)"/.exec(readFileSync(join(out, 'template.html'), 'utf8'))[1];
  };
  const first = versionOf('one');
  assert.match(first, /^[0-9a-f]{16}$/);
  assert.equal(versionOf('one'), first, 'the same files, the same version');
  assert.notEqual(versionOf('two'), first);
});

test('a first load in Chromium comes compressed, every file', async (t) => {
  const { url } = await servedPage(t);
  const browser = await puppeteer.launch({
    executablePath: chromiumExecutable(), headless: true, args: chromiumArguments(),
  });
  t.after(() => browser.close());
  const page = await browser.newPage();
  const session = await page.createCDPSession();
  await session.send('Network.enable');
  const responses = new Map();
  let transferred = 0;
  session.on('Network.responseReceived', ({ requestId, response }) => responses.set(requestId, response));
  session.on('Network.loadingFinished', ({ encodedDataLength }) => { transferred += encodedDataLength; });
  await page.goto(`${url}?clock=${CLOCK}&mute=1`);
  await page.waitForFunction(() => window.klot.pictures > 0, { timeout: 60000, polling: 20 });
  const files = [...responses.values()].filter((response) => response.url.startsWith(url));
  const encodings = Object.fromEntries(files.map((response) =>
    [new URL(response.url).pathname, response.headers['content-encoding'] ?? response.headers['Content-Encoding'] ?? 'none']));
  // The module that plays online loads only once "online" is chosen.
  const online = ['klot-online.js', 'klot-online.wasm'];
  for (const name of ['', ...VERSIONED.filter((file) => !online.includes(file))]) {
    assert.ok(Object.hasOwn(encodings, `/${name}`), `/${name} is loaded`);
  }
  for (const name of online) {
    assert.ok(!Object.hasOwn(encodings, `/${name}`), `/${name} waits for "online"`);
  }
  for (const [path, encoding] of Object.entries(encodings)) {
    assert.equal(encoding, BROTLI ? 'br' : 'gzip', path);
  }
  console.log(`first load: ${(transferred / 1024).toFixed(1)} KB transferred in ${files.length} files`);
});
