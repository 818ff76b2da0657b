// The browser build's figures: the size of what a page loads, raw and in its compressed forms,
// the bytes a first load transfers against the same load uncompressed, the time from navigation
// to the title on the canvas in headless Chromium, and the node build's frames per second as a
// ratio to the native headless build's, measured in the same run.
// Usage: node bench/web_measure.mjs   (after tools/web.sh --build, tools/setup.sh and
// npm ci in tests/web)
import { existsSync, statSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';

import { serve } from '../tools/web_server.mjs';
import {
  CLOCK, SOURCE, WEB_BUILD, chromiumArguments, chromiumExecutable, randomMatchScript, runKlot,
} from '../tests/web/support.mjs';

const SIZE_GOAL_KB = 700;
const TRANSFER_GOAL_KB = 250;
const TITLE_GOAL_MS = 500;
const FPS_RATIO_GOAL = 0.3;
const LOADS = 7;
const FRAMES = 2000000;
const RUNS = 3;

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const verdict = (ok) => (ok ? 'meets the goal' : 'MISSES the goal');

function sizes() {
  const kb = (name) => statSync(join(WEB_BUILD, name)).size / 1024;
  const page = kb('klot.wasm') + kb('klot.js');
  console.log(`page module: klot.wasm ${kb('klot.wasm').toFixed(1)} KB + klot.js ${kb('klot.js').toFixed(1)} KB` +
    ` = ${page.toFixed(1)} KB (goal <= ${SIZE_GOAL_KB} KB): ${verdict(page <= SIZE_GOAL_KB)}`);
  for (const name of ['klot.wasm', 'klot.js']) {
    const forms = ['.gz', '.br'].filter((suffix) => existsSync(join(WEB_BUILD, name + suffix)));
    console.log(`${name}: ${statSync(join(WEB_BUILD, name)).size} bytes` +
      forms.map((suffix) => `, ${suffix.slice(1)} ${statSync(join(WEB_BUILD, name + suffix)).size}`).join(''));
  }
  console.log(`node module: klot-cli.wasm ${kb('klot-cli.wasm').toFixed(1)} KB + klot-cli.js ${kb('klot-cli.js').toFixed(1)} KB`);
}

async function launchChromium() {
  const require = createRequire(join(SOURCE, 'tests/web/package.json'));
  const { default: puppeteer } = await import(pathToFileURL(require.resolve('puppeteer-core')));
  return puppeteer.launch({ executablePath: chromiumExecutable(), headless: true, args: chromiumArguments() });
}

// The bytes a first load takes off the network up to the title, as Chromium counts them.
async function firstLoadBytes(browser, compress) {
  const { server, url } = await serve(WEB_BUILD, 0, { compress });
  const context = await browser.createBrowserContext(); // an empty cache
  const page = await context.newPage();
  const session = await page.createCDPSession();
  await session.send('Network.enable');
  let bytes = 0;
  session.on('Network.loadingFinished', ({ encodedDataLength }) => { bytes += encodedDataLength; });
  await page.goto(`${url}?clock=${CLOCK}&mute=1`);
  await page.waitForFunction(() => window.klot.pictures > 0, { polling: 5 });
  await context.close();
  server.close();
  return bytes / 1024;
}

async function transfers() {
  const browser = await launchChromium();
  const plain = await firstLoadBytes(browser, false);
  const compressed = await firstLoadBytes(browser, true);
  await browser.close();
  console.log(`first load transferred: ${compressed.toFixed(1)} KB compressed, ${plain.toFixed(1)} KB as files ` +
    `(ratio ${(compressed / plain).toFixed(2)}; goal <= ${TRANSFER_GOAL_KB} KB): ${verdict(compressed <= TRANSFER_GOAL_KB)}`);
}

async function titleTimes() {
  const { server, url } = await serve(WEB_BUILD, 0);
  const browser = await launchChromium();
  const times = [];
  for (let load = 0; load < LOADS; load++) {
    const page = await browser.newPage();
    await page.goto(`${url}?clock=${CLOCK}&mute=1`);
    await page.waitForFunction(() => window.klot.pictures > 0, { polling: 5 });
    // performance.now() counts from the start of the navigation.
    times.push(await page.evaluate(() => window.klot.lastPictureAt));
    await page.close();
  }
  await browser.close();
  server.close();
  console.log(`navigation to title: first load ${times[0].toFixed(0)} ms, median of ${LOADS} ` +
    `${median(times).toFixed(0)} ms (goal <= ${TITLE_GOAL_MS} ms): ${verdict(median(times) <= TITLE_GOAL_MS)}`);
}

function framesPerSecond() {
  const script = join(WEB_BUILD, 'measure-match.txt');
  writeFileSync(script, randomMatchScript(FRAMES, 1));
  // The best of a few runs each: a busy machine only ever makes a run slower.
  const fps = {};
  for (const build of ['native', 'wasm']) {
    let best = Infinity;
    for (let run = 0; run < RUNS; run++) {
      const start = process.hrtime.bigint();
      const result = runKlot(build, ['--headless', '--clock', CLOCK, '--script', script], WEB_BUILD);
      best = Math.min(best, Number(process.hrtime.bigint() - start) / 1e9);
      if (result.status !== 0) {
        throw new Error(`${build}: ${result.stderr}`);
      }
    }
    fps[build] = FRAMES / best;
  }
  const ratio = fps.wasm / fps.native;
  console.log(`headless frames per second: native ${fps.native.toFixed(0)}, node ${fps.wasm.toFixed(0)}, ` +
    `ratio ${ratio.toFixed(2)} (goal >= ${FPS_RATIO_GOAL}): ${verdict(ratio >= FPS_RATIO_GOAL)}`);
}

sizes();
framesPerSecond();
await transfers();
await titleTimes();
