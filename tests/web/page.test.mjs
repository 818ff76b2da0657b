// The page in headless Chromium, served on 127.0.0.1 as a web host would serve it, against
// the native build: the same pixels, real key events, scripts from the address, fresh runs.
import assert from 'node:assert/strict';
import { readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, test } from 'node:test';

import puppeteer from 'puppeteer-core';

import { serve } from '../../tools/web_server.mjs';
import {
  BAR_LEFT, BAR_WIDTH, CLOCK, canvasPixels, chromiumArguments, chromiumExecutable,
  differentAboveTimeline, nativeRun, openPage as openPageIn, pageFolder, randomMatchScript,
  readIndexedPng, rgbaOf, runKlot, showsFrame, sleep, temporaryFolder, waitFor,
} from './support.mjs';

// Short enough for a page at ten times the speed, long enough for several points.
const SHORT_MATCH = randomMatchScript(1200, 7);

let browser;
before(async () => {
  browser = await puppeteer.launch({
    executablePath: chromiumExecutable(), headless: true, args: chromiumArguments(),
  });
});
after(async () => { await browser?.close(); });

// A page on its own server; from, a browser context of the test's own, keeps its storage from
// every other test's.
const openPage = (t, folder, query, from = browser) => openPageIn(t, from, folder, query);

const klot = (page) => page.evaluate(() => ({
  frames: window.klot.frames, ended: window.klot.ended, exitStatus: window.klot.exitStatus,
  runs: window.klot.runs, message: window.klot.message, pictures: window.klot.pictures,
}));
const stateOf = async (page) => JSON.parse(await page.evaluate(() => window.klot.state));
const startScreenOf = (page) => page.evaluate(() => window.klot.startScreen);
const playerOf = (page) => page.evaluate(() => window.klot.player);

// A point of the timeline's bar, from the screen's 640 x 480 to the page's viewport.
const onBar = (page, x) => page.$eval('#screen', (canvas, [left, top]) => {
  const box = canvas.getBoundingClientRect();
  return [box.left + ((left + 0.5) * box.width) / 640, box.top + ((top + 0.5) * box.height) / 480];
}, [x, 455]);
// The frame a point of the bar picks, as the player rounds it.
const frameOnBar = (x, last) =>
  Math.floor(((x - BAR_LEFT) * last + Math.floor((BAR_WIDTH - 1) / 2)) / (BAR_WIDTH - 1));
// A recording of a short match made natively (its points are marked on the timeline), its
// file, and a page on its start screen to open it in.
async function recordingAndPage(t) {
  const native = nativeRun(t, `clock ${CLOCK}\n${SHORT_MATCH}`, ['--record', 'match.rec']);
  assert.equal(native.status, 0, native.stderr);
  const file = join(native.folder, 'match.rec');
  const page = await openPage(t, pageFolder(t), '?mute=1');
  await waitFor(page, () => window.klot.startScreen !== null);
  return { recording: readFileSync(file, 'utf8'), file, page };
}

test('the bare page opens on the start screen, and Enter there starts the native title', async (t) => {
  const native = nativeRun(t, '0 end\n', ['--clock', CLOCK, '--screenshot', 'title.png']);
  assert.equal(native.status, 0, native.stderr);
  const expected = rgbaOf(readIndexedPng(join(native.folder, 'title.png')));
  const page = await openPage(t, pageFolder(t), `?clock=${CLOCK}`);
  await waitFor(page, () => window.klot.startScreen !== null && window.klot.pictures > 0);
  const shown = await startScreenOf(page);
  assert.equal(shown.page, 'main');
  assert.equal(shown.cursor, 0);
  // No way out of a page, no keys of one's choice to keep; its own kept matches; online through
  // the match server of the page's own host.
  assert.deepEqual(shown.lines.map((line) => [line.text, line.enabled]), [
    ['two players here', true], ['against the computer', true], ['online', true],
    ['watch a recording', true], ['help', true]]);
  // The title row of the canvas holds the screen's yellow title.
  const screen = await canvasPixels(page);
  const yellow = (y) => Array.from({ length: 640 }, (_, x) => (y * 640 + x) * 4)
    .some((i) => screen[i] > 200 && screen[i + 1] > 200 && screen[i + 2] < 100);
  assert.ok([...Array(16).keys()].some((y) => yellow(16 + y)), 'the title is drawn on the canvas');
  const pictures = (await klot(page)).pictures;
  await page.keyboard.press('Enter'); // on "two players here"
  await waitFor(page, (before) => window.klot.startScreen === null && window.klot.pictures > before,
    pictures);
  const pixels = await canvasPixels(page);
  let different = 0;
  for (let i = 0; i < expected.length; i += 4) {
    different += expected.compare(pixels, i, i + 4, i, i + 4) === 0 ? 0 : 1;
  }
  assert.equal(different, 0, 'pixels differ from the native screenshot');
  assert.equal((await klot(page)).frames, 0, 'the title waits for a key');
});

test('real key presses serve and move both paddles', async (t) => {
  const page = await openPage(t, pageFolder(t), `?clock=${CLOCK}&mute=1&two-players`);
  await waitFor(page, () => window.klot.pictures > 0);
  await sleep(200);
  assert.equal((await klot(page)).frames, 0);
  await page.keyboard.press('Space'); // any key ends the title's wait
  await waitFor(page, () => window.klot.frames > 5);
  const start = await stateOf(page);
  for (const [key, paddle] of [['a', 'left_paddle_y'], ['z', 'left_paddle_y'],
    ['ArrowUp', 'right_paddle_y'], ['ArrowDown', 'right_paddle_y']]) {
    const before = (await stateOf(page))[paddle];
    await page.keyboard.press(key);
    await waitFor(page, ([name, was]) => JSON.parse(window.klot.state)[name] !== was, [paddle, before]);
  }
  assert.notEqual((await stateOf(page)).frames, start.frames);
  // Arrows and space are the game's: the page did not scroll.
  assert.equal(await page.evaluate(() => window.scrollY), 0);

  // Escape ends the run; the last picture stays, and the session's recording replays natively
  // to the same state.
  await page.keyboard.press('Escape');
  await waitFor(page, () => window.klot.ended);
  assert.equal((await klot(page)).exitStatus, 0);
  assert.equal(await page.$eval('#again', (button) => button.hidden), false);
  const lit = await page.evaluate(() => document.getElementById('screen').getContext('2d')
    .getImageData(0, 0, 640, 480).data.some((value, i) => i % 4 !== 3 && value !== 0));
  assert.ok(lit, 'the last picture stays on the canvas');
  const recording = await page.evaluate(() => window.klot.recording);
  const replay = nativeRun(t, recording, ['--state', 'replayed.json']);
  assert.equal(replay.status, 0, replay.stderr);
  assert.equal(readFileSync(join(replay.folder, 'replayed.json'), 'utf8'),
    await page.evaluate(() => window.klot.state));

  // A fresh run in the same page takes the keyboard again.
  const pictures = (await klot(page)).pictures;
  await page.click('#again');
  await waitFor(page, (before) => window.klot.runs === 2 && window.klot.pictures > before, pictures);
  await page.keyboard.press('Space');
  await waitFor(page, () => window.klot.frames > 5);
});

test('a recording chosen from disk opens in the player, and a file that is none says so', async (t) => {
  const recording = `clock ${CLOCK}\n${SHORT_MATCH}`;
  const folder = temporaryFolder(t);
  writeFileSync(join(folder, 'match.txt'), recording);
  writeFileSync(join(folder, 'notes.txt'), 'shopping: milk, eggs\n');
  const page = await openPage(t, pageFolder(t), '?mute=1&speed=1000');
  await waitFor(page, () => window.klot.pictures > 0);
  const input = await page.$('#recording-file');
  await input.uploadFile(join(folder, 'match.txt')); // while the start screen shows
  await waitFor(page, () => window.klot.runs === 2 && window.klot.player !== null);
  const { points, ...opened } = await playerOf(page);
  assert.deepEqual(opened, { frame: 0, last: 1200, playing: false, speed: '1x', timeline: true,
    from: null, to: null }, 'paused at the start, at the recorded pace');
  assert.ok(points.length > 0, 'its points are marked');
  await page.keyboard.press('End');
  await showsFrame(t, page, recording, 1200);
  // Escape leaves the player for the start screen.
  await page.keyboard.press('Escape');
  await waitFor(page, () => window.klot.runs === 3 && window.klot.startScreen !== null);
  await input.uploadFile(join(folder, 'notes.txt'));
  await waitFor(page, () => window.klot.runs === 5 && window.klot.startScreen !== null);
  const result = await klot(page);
  assert.match(result.message, /^notes\.txt:1: /);
  assert.equal(await playerOf(page), null);
});

test('a script without an end line ends on the page as on the command line', async (t) => {
  for (const script of ['0 key space\n50 ahead a\n', '# nothing but a comment\n\n']) {
    const native = nativeRun(t, script, ['--clock', CLOCK, '--state', 'final.json']);
    assert.equal(native.status, 0, native.stderr);
    const folder = pageFolder(t, { 'played.txt': script });
    const page = await openPage(t, folder, `?script=played.txt&clock=${CLOCK}&speed=1000&mute=1`);
    await waitFor(page, () => window.klot.ended);
    const result = await klot(page);
    assert.equal(result.exitStatus, 0, `${script}: ${result.message}`);
    assert.equal(await page.evaluate(() => window.klot.state),
      readFileSync(join(native.folder, 'final.json'), 'utf8'), script);
    assert.equal(await page.$eval('#recording', (button) => button.disabled), false, script);
  }
});

test('the recording the page saves plays back under the name it was saved as', async (t) => {
  const page = await openPage(t, pageFolder(t), `?clock=${CLOCK}&mute=1&two-players`);
  await page.evaluate(() => {
    window.saved = [];
    HTMLAnchorElement.prototype.click = function click() { window.saved.push(this.download); };
  });
  await waitFor(page, () => window.klot.pictures > 0);
  await page.keyboard.press('Space');
  await waitFor(page, () => window.klot.frames > 30);
  await page.keyboard.press('Escape');
  await waitFor(page, () => window.klot.ended);
  const played = JSON.parse(await page.evaluate(() => window.klot.state));
  const lastPicture = await canvasPixels(page);
  await page.click('#recording');
  const [name] = await page.evaluate(() => window.saved);
  assert.ok(name, 'the page saved no recording');
  const folder = temporaryFolder(t);
  writeFileSync(join(folder, name), await page.evaluate(() => window.klot.recording));
  await (await page.$('#recording-file')).uploadFile(join(folder, name));
  await waitFor(page, () => window.klot.runs === 2 && window.klot.player !== null);
  assert.equal((await playerOf(page)).last, played.frames, 'every frame played is there');
  await page.keyboard.press('End');
  await waitFor(page, (last) => window.klot.player.frame === last, played.frames);
  assert.equal(differentAboveTimeline(lastPicture, await canvasPixels(page)), 0,
    'the last frame is the picture the match ended on');
  assert.equal((await klot(page)).message, '');
});

test('a script from the address reaches the native final state, again and again', async (t) => {
  const native = nativeRun(t, SHORT_MATCH, ['--clock', CLOCK, '--speed', '1000', '--state', 'final.json']);
  assert.equal(native.status, 0, native.stderr);
  const expected = readFileSync(join(native.folder, 'final.json'), 'utf8');
  const folder = pageFolder(t, { 'scripts/match.txt': SHORT_MATCH });
  const page = await openPage(t, folder, `?script=scripts/match.txt&clock=${CLOCK}&speed=1000&mute=1`);
  for (let run = 1; run <= 4; run++) {
    await waitFor(page, (runs) => window.klot.runs === runs && window.klot.ended, run);
    const result = await klot(page);
    assert.equal(result.exitStatus, 0, `run ${run}: ${result.message}`);
    assert.equal(await page.evaluate(() => window.klot.state), expected, `run ${run}`);
    if (run < 4) {
      await page.click('#again'); // the page stays; only the run is new
    }
  }
  assert.equal(await page.$eval('#recording', (button) => button.disabled), false);
});

test('the computer serves and plays both paddles on the page, as natively', async (t) => {
  const args = ['--clock', CLOCK, '--computer', 'both', '--max-frames', '900'];
  const native = nativeRun(t, '', [...args, '--state', 'final.json']);
  assert.equal(native.status, 0, native.stderr);
  const expected = readFileSync(join(native.folder, 'final.json'), 'utf8');
  const page = await openPage(t, pageFolder(t), `?clock=${CLOCK}&computer=both&max-frames=900&speed=1000&mute=1`);
  // No key is pressed: the computer serves, and plays the native match.
  await waitFor(page, () => window.klot.ended);
  assert.equal(await page.evaluate(() => window.klot.state), expected);
  assert.notDeepEqual([JSON.parse(expected).left_paddle_y, JSON.parse(expected).right_paddle_y], [240, 240]);
});

test('a hidden page stops the machine, and it goes on when shown', async (t) => {
  const page = await openPage(t, pageFolder(t), `?clock=${CLOCK}&mute=1&two-players`);
  await waitFor(page, () => window.klot.pictures > 0);
  await page.keyboard.press('Space');
  await waitFor(page, () => window.klot.frames > 10);
  const session = await page.target().createCDPSession();
  const { windowId } = await session.send('Browser.getWindowForTarget');
  await session.send('Browser.setWindowBounds', { windowId, bounds: { windowState: 'minimized' } });
  await waitFor(page, () => document.hidden);
  await sleep(200); // a sleep already begun may end once
  const hidden = (await klot(page)).frames;
  await sleep(1500);
  assert.equal((await klot(page)).frames, hidden, 'frames went on while hidden');
  await session.send('Browser.setWindowBounds', { windowId, bounds: { windowState: 'normal' } });
  await waitFor(page, (was) => window.klot.frames > was + 10, hidden);
});

test('bad input in the address: the native message on the page, and no game', async (t) => {
  const bad = '0 key a\n3 key nosuchkey\n';
  const folder = pageFolder(t, { 'scripts/bad.txt': bad });
  // The native build's line for the same file under the same name.
  const nativeFolder = temporaryFolder(t);
  writeFileSync(join(nativeFolder, 'bad.txt'), bad);
  const native = runKlot('native', ['--headless', '--script', 'bad.txt'], nativeFolder);
  const cases = [
    ['?script=scripts/bad.txt', native.stderr.trim().replace(/^bad\.txt/, 'scripts/bad.txt'), 2],
    ['?script=scripts/missing.txt', "klot: cannot read script 'scripts/missing.txt': 404 Not Found", 2],
    // The command line's words for a terminal become the page's: the address's option, what to do.
    ['?speed=fast', "The address's speed=fast is not a value it takes: speed wants a whole number " +
      'from 1 to 10000. Change it in the address, or leave it out.\nThe address takes ?clock=, ' +
      '?speed=, ?mute=, ?two-players=, ?computer=, ?level=, ?max-frames=, ?script=, ?server= (joined with ' +
      '&); a page without them opens on the start screen.', 2],
    ['?level=9&computer=left', "The address's level=9 is not a value it takes: level wants a whole " +
      'number from 1 to 5. Change it in the address, or leave it out.\nThe address takes ?clock=, ' +
      '?speed=, ?mute=, ?two-players=, ?computer=, ?level=, ?max-frames=, ?script=, ?server= (joined with ' +
      '&); a page without them opens on the start screen.', 2],
  ];
  for (const [query, expected, status] of cases) {
    const page = await openPage(t, folder, query);
    await waitFor(page, () => window.klot.ended);
    const result = await klot(page);
    assert.equal(result.message, expected, query);
    assert.equal(result.exitStatus, status, query);
    assert.equal(result.frames, 0, query);
    assert.equal(await page.$eval('#again', (button) => button.hidden), true, `${query}: nothing to play again`);
  }
  const page = await openPage(t, folder, `?clock=${CLOCK}&colour=red&zoom=2`);
  await waitFor(page, () => window.klot.pictures > 0);
  assert.match((await klot(page)).message, /Unknown options in the address, not used: colour, zoom/);
  assert.equal((await klot(page)).ended, false, 'unknown options are named, the game still runs');
  // Both said when both are wrong.
  const both = await openPage(t, folder, '?script=scripts/bad.txt&zoom=2');
  await waitFor(both, () => window.klot.ended);
  assert.deepEqual((await klot(both)).message.split('\n').map((line) => line.split(':')[0]),
    ['Unknown options in the address, not used', 'scripts/bad.txt']);
});

// Stands in for the page's audio: what it was asked to play.
function recordTones() {
  window.tones = [];
  window.AudioContext = class {
    constructor() { this.state = 'running'; this.currentTime = 0; this.sampleRate = 48000; }
    resume() {}
    createPeriodicWave(real, imag) { return { imag: Array.from(imag) }; }
    createGain() {
      const ramps = [];
      const gain = {
        setValueAtTime: (value, time) => ramps.push([value, time]),
        linearRampToValueAtTime: (value, time) => ramps.push([value, time]),
      };
      return { ramps, gain, connect: (next) => next };
    }
    createOscillator() {
      const tone = {
        frequency: {},
        connect: (gain) => { tone.gain = gain; return gain; },
        setPeriodicWave: (wave) => { tone.wave = wave; },
        start: (time) => { tone.start = time; },
        stop: (time) => { tone.stop = time; window.tones.push(tone); },
      };
      return tone;
    }
    get destination() { return {}; }
  };
}

test('the bell sounds the desktop\'s tone after a gesture, and Mute silences it', async (t) => {
  const folder = pageFolder(t, { 'match.txt': SHORT_MATCH });
  const tonesWith = async (query, mute) => {
    const { server, url } = await serve(folder, 0);
    t.after(() => server.close());
    const page = await browser.newPage();
    t.after(() => page.close());
    await page.evaluateOnNewDocument(recordTones);
    await page.goto(`${url}${query}`);
    await page.click('#screen'); // the gesture that lets a page make sound
    if (mute) {
      await page.click('#mute');
    }
    await waitFor(page, () => window.klot.ended);
    return page.evaluate(() => window.tones.map((tone) => ({
      frequency: tone.frequency.value, seconds: tone.stop - tone.start, wave: tone.wave.imag,
      peak: Math.max(...tone.gain.ramps.map(([value]) => value)),
    })));
  };
  const tones = await tonesWith(`?script=match.txt&clock=${CLOCK}&speed=1000`, false);
  assert.ok(tones.length > 0, 'a missed ball rings the bell');
  // 800 Hz for a quarter of a second at a quarter of full scale; harmonics 1, 3, 5 (< 5 kHz).
  const wave = [0, 1, 0, 1 / 3, 0, 1 / 5, 0].map(Math.fround);
  assert.deepEqual(tones[0], { frequency: 800, seconds: 0.25, wave, peak: 0.25 });
  assert.deepEqual(await tonesWith(`?script=match.txt&clock=${CLOCK}&speed=1000`, true), []);
  assert.deepEqual(await tonesWith(`?script=match.txt&clock=${CLOCK}&speed=1000&mute=1`, false), []);
});

// Where the canvas lies on a screen, and how many device pixels each of its pixels takes.
const canvasPlacement = (page) => page.evaluate(() => {
  const box = document.getElementById('screen').getBoundingClientRect();
  const stage = document.getElementById('stage');
  return {
    room: Math.min(stage.clientWidth, (stage.clientHeight * 4) / 3),
    left: box.left, top: box.top, right: box.right, bottom: box.bottom,
    width: box.width, height: box.height, viewWidth: innerWidth, viewHeight: innerHeight,
    ratio: devicePixelRatio, scrolls: document.documentElement.scrollWidth > innerWidth ||
      document.documentElement.scrollHeight > innerHeight,
    rendering: getComputedStyle(document.getElementById('screen')).imageRendering,
  };
});

test('the whole picture fits phones, tablets and desktops, sharp, and re-fits on rotation', async (t) => {
  const page = await openPage(t, pageFolder(t), `?clock=${CLOCK}&mute=1`);
  await waitFor(page, () => window.klot.pictures > 0);
  // width, height, device pixels per CSS pixel, touch, and the CSS width the picture takes
  const screens = [
    [390, 844, 3, true, 380], [844, 390, 3, true, null], [360, 640, 2, true, 360],
    [640, 360, 2, true, null], [1400, 1100, 1, false, 1280], [1024, 768, 2, true, 640],
  ];
  for (const [width, height, ratio, touch, expectedWidth] of screens) {
    const name = `${width}x${height}@${ratio}`;
    await page.setViewport({ width, height, deviceScaleFactor: ratio, isMobile: touch, hasTouch: touch });
    await page.waitForFunction(() => document.getElementById('screen').style.width !== '', { timeout: 5000 });
    await sleep(100); // the resize event's fit
    const at = await canvasPlacement(page);
    assert.ok(at.left >= 0 && at.top >= 0 && at.right <= at.viewWidth && at.bottom <= at.viewHeight,
      `${name}: the canvas ${JSON.stringify(at)} lies inside the viewport`);
    assert.equal(at.scrolls, false, `${name}: nothing to scroll`);
    assert.equal(at.rendering, 'pixelated', `${name}: nearest-neighbour`);
    // Layout places boxes in 64ths of a pixel.
    assert.ok(Math.abs(at.width * 3 - at.height * 4) < 0.1, `${name}: 4:3 kept ${JSON.stringify(at)}`);
    const deviceWidth = at.width * at.ratio;
    assert.ok(Math.abs(deviceWidth - Math.round(deviceWidth)) < 0.05, `${name}: whole device pixels`);
    if (at.width >= 640) {
      assert.equal(at.width % 640, 0, `${name}: a whole multiple where one fits`);
    } else {
      // The largest that fits: four device pixels more would not.
      assert.ok(at.width + 4 / at.ratio > at.room && at.width <= at.room,
        `${name}: ${at.width} is the largest sharp width in ${at.room}`);
      assert.ok(at.width > 0.6 * Math.min(at.viewWidth, (at.viewHeight * 4) / 3),
        `${name}: the controls leave most of the screen to the picture`);
    }
    if (expectedWidth !== null) {
      assert.ok(Math.abs(at.width - expectedWidth) <= 12, `${name}: ${at.width} px wide, about ${expectedWidth}`);
    }
  }
});

// Fingers on the screen through the browser's own touch events: points is [x, y] per finger.
async function touches(session, type, points) {
  await session.send('Input.dispatchTouchEvent', {
    type, touchPoints: points.map(([x, y], id) => ({ x, y, id, radiusX: 5, radiusY: 5, force: 1 })),
  });
}
const paddlesOf = async (page) => {
  const state = await stateOf(page);
  return [state.left_paddle_y, state.right_paddle_y];
};
const movedFrom = (page, was) => waitFor(page, (before) => {
  const state = JSON.parse(window.klot.state);
  return state.left_paddle_y !== before[0] || state.right_paddle_y !== before[1];
}, was);

test('touching the four zones moves the paddles as their keys do, two fingers both', async (t) => {
  const page = await openPage(t, pageFolder(t), `?clock=${CLOCK}&mute=1&two-players`);
  await page.setViewport({ width: 390, height: 844, deviceScaleFactor: 3, isMobile: true, hasTouch: true });
  await waitFor(page, () => window.klot.pictures > 0);
  assert.equal(await page.$eval('#touch-marks', (marks) => marks.hidden), false, 'the zones show');
  const session = await page.createCDPSession();
  const box = await page.$eval('#stage', (stage) => {
    const r = stage.getBoundingClientRect();
    return { left: r.left, top: r.top, width: r.width, height: r.height };
  });
  const at = (side, up) => [box.left + box.width * (side === 0 ? 0.25 : 0.75),
    box.top + box.height * (up ? 0.3 : 0.7)];
  await touches(session, 'touchStart', [at(0, true)]); // any press ends the title's wait
  await touches(session, 'touchEnd', []);
  await waitFor(page, () => window.klot.frames > 5);
  assert.equal(await page.$eval('#touch-marks', (marks) => marks.hidden), true, 'gone at the first touch');
  // side, up, which paddle moves, and which way
  for (const [side, up] of [[0, true], [0, false], [1, true], [1, false]]) {
    const before = await paddlesOf(page);
    await touches(session, 'touchStart', [at(side, up)]);
    await movedFrom(page, before);
    await touches(session, 'touchEnd', []);
    const after = await paddlesOf(page);
    assert.equal(after[1 - side], before[1 - side], `${side}/${up}: the other paddle stays`);
    assert.equal(Math.sign(after[side] - before[side]), up ? -1 : 1, `${side}/${up}: the way it moves`);
  }
  // Two players at once: both paddles move.
  const before = await paddlesOf(page);
  await touches(session, 'touchStart', [at(0, false), at(1, true)]);
  await waitFor(page, (was) => {
    const state = JSON.parse(window.klot.state);
    return state.left_paddle_y > was[0] && state.right_paddle_y < was[1];
  }, before);
  await touches(session, 'touchEnd', []);
  assert.equal(await page.evaluate(() => window.scrollY), 0, 'touches do not scroll');
});

// Stands in for the browser's pads: window.pads holds what navigator.getGamepads gives.
function stubPads() {
  const pad = (index) => ({
    index, connected: true, mapping: 'standard', axes: [0, 0, 0, 0],
    buttons: Array.from({ length: 17 }, () => ({ pressed: false, value: 0 })),
  });
  window.pads = [pad(0), null];
  window.plugSecondPad = () => { window.pads[1] = pad(1); };
  navigator.getGamepads = () => window.pads;
}

// A page whose pads are stubbed from its start.
async function openPageWithPads(t, query) {
  const { server, url } = await serve(pageFolder(t), 0);
  t.after(() => server.close());
  const page = await browser.newPage();
  t.after(() => page.close());
  await page.evaluateOnNewDocument(stubPads);
  await page.goto(`${url}${query}`);
  return page;
}

test('pads through the Gamepad API: south serves, the stick and d-pad move, Start held ends', async (t) => {
  const page = await openPageWithPads(t, `?clock=${CLOCK}&mute=1&two-players`);
  await waitFor(page, () => window.klot.pictures > 0);
  const button = (pad, number, pressed) => page.evaluate((p, n, down) => {
    window.pads[p].buttons[n].pressed = down;
  }, pad, number, pressed);
  await button(0, 0, true); // south
  await waitFor(page, () => window.klot.frames > 5);
  await button(0, 0, false);
  // The first pad's stick past its press point moves the left paddle up.
  let before = await paddlesOf(page);
  await page.evaluate(() => { window.pads[0].axes[1] = -0.9; });
  await movedFrom(page, before);
  await page.evaluate(() => { window.pads[0].axes[1] = 0; });
  let after = await paddlesOf(page);
  assert.ok(after[0] < before[0] && after[1] === before[1], `left up: ${before} -> ${after}`);
  // A pad plugged in during the match plays right: its d-pad down moves the right paddle down.
  await page.evaluate(() => window.plugSecondPad());
  await sleep(100);
  before = await paddlesOf(page);
  await button(1, 13, true);
  await movedFrom(page, before);
  await button(1, 13, false);
  after = await paddlesOf(page);
  assert.ok(after[1] > before[1] && after[0] === before[0], `right down: ${before} -> ${after}`);
  // Start held for a second ends the game; a bump does not.
  await button(1, 9, true);
  await sleep(300);
  await button(1, 9, false);
  await sleep(1200);
  assert.equal((await klot(page)).ended, false, 'a short press of Start ends nothing');
  await button(1, 9, true);
  await waitFor(page, () => window.klot.ended);
  assert.equal((await klot(page)).exitStatus, 0);
});

// Where a line of the start screen lies on the viewport: the middle of its text row.
async function lineOnViewport(page, text) {
  const { lines } = await startScreenOf(page);
  const line = lines.find((candidate) => candidate.text === text);
  assert.ok(line, `no line "${text}" in ${JSON.stringify(lines)}`);
  return page.$eval('#screen', (canvas, row) => {
    const box = canvas.getBoundingClientRect();
    return [box.left + box.width / 2, box.top + (((row - 1) * 16 + 8) * box.height) / 480];
  }, line.row);
}

test('taps on the start screen start a match against the computer, which comes back after it', async (t) => {
  // At this clock the serve goes to the computer's side, and its paddle moves at once.
  const page = await openPage(t, pageFolder(t), '?clock=07:13:21.40&mute=1');
  await page.setViewport({ width: 390, height: 844, deviceScaleFactor: 3, isMobile: true, hasTouch: true });
  await waitFor(page, () => window.klot.startScreen !== null);
  assert.equal(await page.$eval('#touch-marks', (marks) => marks.hidden), true,
    'no paddle zones on the start screen');
  const session = await page.createCDPSession();
  const tap = async (text) => {
    await touches(session, 'touchStart', [await lineOnViewport(page, text)]);
    await touches(session, 'touchEnd', []);
  };
  await tap('against the computer');
  await waitFor(page, () => window.klot.startScreen?.page === 'computer');
  const computer = await startScreenOf(page);
  assert.equal(computer.lines[computer.cursor].text, 'start', 'its page opens on "start"');
  assert.equal(computer.lines[0].text, 'the computer plays: right');
  const pictures = (await klot(page)).pictures;
  await tap('start');
  // The title is up: a press while it is being drawn is not one it waits for.
  await waitFor(page, (before) => window.klot.startScreen === null && window.klot.pictures > before,
    pictures);
  assert.equal(await page.$eval('#touch-marks', (marks) => marks.hidden), false, 'the zones show in the match');
  // A touch of the picture leaves the title; the right paddle then moves with no key of its own.
  const box = await page.$eval('#stage', (stage) => {
    const r = stage.getBoundingClientRect();
    return [r.left + r.width * 0.25, r.top + r.height * 0.3];
  });
  await touches(session, 'touchStart', [box]);
  await touches(session, 'touchEnd', []);
  await waitFor(page, () => window.klot.frames > 0);
  await waitFor(page, () => JSON.parse(window.klot.state).right_paddle_y !== 240);
  // Escape ends the match; the start screen comes back with it first, its recording kept.
  await page.keyboard.press('Escape');
  await waitFor(page, () => window.klot.runs === 2 && window.klot.startScreen !== null);
  const again = await startScreenOf(page);
  assert.deepEqual([again.lines[0].text, again.cursor], ['play again', 0]);
  assert.match(await page.evaluate(() => window.klot.recording), / up\n| down\n/,
    'the match\'s recording, with the computer\'s keys, stays to download');
  assert.equal(await page.$eval('#recording', (button) => button.disabled), false);
  await tap('play again');
  await waitFor(page, () => window.klot.startScreen === null && window.klot.pictures > 0);
  assert.equal((await klot(page)).ended, false);
});

test('pads and the mouse drive the start screen too', async (t) => {
  const page = await openPageWithPads(t, `?clock=${CLOCK}&mute=1`);
  await waitFor(page, () => window.klot.startScreen !== null);
  const button = async (number) => {
    await page.evaluate((n) => { window.pads[0].buttons[n].pressed = true; }, number);
    await sleep(100);
    await page.evaluate((n) => { window.pads[0].buttons[n].pressed = false; }, number);
    await sleep(100);
  };
  await button(13); // d-pad down
  await waitFor(page, () => window.klot.startScreen.cursor === 1);
  await button(0); // south takes the line
  await waitFor(page, () => window.klot.startScreen.page === 'computer');
  // The mouse over a line selects it; a click takes it.
  const [x, y] = await lineOnViewport(page, 'back');
  await page.mouse.move(x, y);
  await waitFor(page, () => {
    const { lines, cursor } = window.klot.startScreen;
    return lines[cursor].text === 'back';
  });
  await page.mouse.click(x, y);
  await waitFor(page, () => window.klot.startScreen.page === 'main');
  await button(12); // d-pad up, onto "two players here"
  await waitFor(page, () => window.klot.startScreen.cursor === 0);
  // South held from the choice into the match serves nothing: the title waits for a press of its own.
  await page.evaluate(() => { window.pads[0].buttons[0].pressed = true; });
  await waitFor(page, () => window.klot.startScreen === null);
  await sleep(300);
  await page.evaluate(() => { window.pads[0].buttons[0].pressed = false; });
  await sleep(300);
  assert.equal((await klot(page)).frames, 0, 'the title still waits');
  await button(0);
  await waitFor(page, () => window.klot.frames > 5);
});

test('an address option that chooses a way to play skips the start screen, as on the command line', async (t) => {
  const folder = pageFolder(t, { 'match.txt': '0 key space\n' });
  // query, whether the start screen shows
  const cases = [
    ['?two-players', false], ['?computer=left', false], ['?script=match.txt', false],
    ['?two-players=0', true], ['?speed=50', true],
  ];
  for (const [query, shows] of cases) {
    const page = await openPage(t, folder, `${query}&clock=${CLOCK}&mute=1`);
    await waitFor(page, () => window.klot.pictures > 0);
    assert.equal(await startScreenOf(page) !== null, shows, query);
  }
});

test('a match played on the page is kept in the browser, listed after a reload, and plays in the player', async (t) => {
  const context = await browser.createBrowserContext();
  const page = await openPage(t, pageFolder(t), `?clock=${CLOCK}&mute=1`, context);
  t.after(() => context.close()); // after the page's own closing
  await waitFor(page, () => window.klot.startScreen !== null);
  await page.keyboard.press('Enter'); // two players here
  await waitFor(page, () => window.klot.startScreen === null && window.klot.pictures > 0);
  await page.keyboard.press('Space');
  await waitFor(page, () => window.klot.frames > 30);
  await page.keyboard.press('a');
  await waitFor(page, () => window.klot.frames > 60);
  await page.keyboard.press('Escape');
  await waitFor(page, () => window.klot.runs === 2 && window.klot.startScreen !== null && window.klot.keptSaves === 1);
  const recording = await page.evaluate(() => window.klot.recording);
  const native = nativeRun(t, recording, ['--state', 'final.json']);
  assert.equal(native.status, 0, native.stderr);
  const { left_score: left, right_score: right, frames } =
    JSON.parse(readFileSync(join(native.folder, 'final.json'), 'utf8'));

  await page.reload();
  await waitFor(page, () => window.klot.startScreen !== null);
  for (const key of ['ArrowDown', 'ArrowDown', 'ArrowDown']) {
    await page.keyboard.press(key);
  }
  assert.equal((await startScreenOf(page)).lines[3].text, 'watch a recording');
  await page.keyboard.press('Enter');
  // The start screen's own list, as the window's: a file to open, the kept matches, back.
  await waitFor(page, () => window.klot.startScreen.page === 'watch');
  const { lines, cursor } = await startScreenOf(page);
  assert.deepEqual(lines.map((line) => line.text).filter((text, i) => i !== 1), ['open a file', 'back'],
    'one match kept');
  assert.match(lines[1].text,
    new RegExp(`^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d  two players here  ${left}:${right}$`));
  assert.equal(cursor, 1, 'on the newest');
  await page.keyboard.press('Enter');
  await waitFor(page, () => window.klot.player !== null);
  assert.equal((await playerOf(page)).last, frames, 'the match as it was played');
  await page.keyboard.press('End');
  await showsFrame(t, page, recording, frames);
  // Escape: back to the start screen of the same run.
  await page.keyboard.press('Escape');
  await waitFor(page, () => window.klot.startScreen !== null && window.klot.player === null);
  assert.equal((await klot(page)).runs, 1);
  assert.equal(await page.evaluate(() => window.klot.keptSaves), 0, 'a replay is not kept again');
});

test('the player seeks to a click or a drag on its timeline, to the native picture of that frame', async (t) => {
  const { recording, file, page } = await recordingAndPage(t);
  // "watch a recording", then "open a file": the browser's file chooser.
  await page.mouse.click(...await lineOnViewport(page, 'watch a recording'));
  await waitFor(page, () => window.klot.startScreen.page === 'watch');
  const [chooser] = await Promise.all([page.waitForFileChooser({ timeout: 60000 }),
    page.mouse.click(...await lineOnViewport(page, 'open a file'))]);
  await chooser.accept([file]);
  await waitFor(page, () => window.klot.player !== null);
  const { last } = await playerOf(page);
  // screen x on the bar -> the frame it picks
  for (const x of [BAR_LEFT + 200, BAR_LEFT + 31, BAR_LEFT + BAR_WIDTH - 1]) {
    await page.mouse.click(...await onBar(page, x));
    await showsFrame(t, page, recording, frameOnBar(x, last));
  }
  // A drag goes on along the bar above or below it, and stops where it is let go.
  await page.mouse.move(...await onBar(page, BAR_LEFT + 100));
  await page.mouse.down();
  const [x, y] = await onBar(page, BAR_LEFT + 400);
  await page.mouse.move(x, y - 200, { steps: 4 });
  await page.mouse.up();
  await showsFrame(t, page, recording, frameOnBar(BAR_LEFT + 400, last));
  await page.mouse.move(...await onBar(page, BAR_LEFT + 10));
  assert.equal((await playerOf(page)).frame, frameOnBar(BAR_LEFT + 400, last), 'let go: no seek');
  // A click above the timeline seeks nothing.
  await page.mouse.click(x, y - 200);
  await sleep(100);
  assert.equal((await playerOf(page)).frame, frameOnBar(BAR_LEFT + 400, last));
});

test('the player steps, jumps and changes speed with the window player\'s keys', async (t) => {
  const { recording, file, page } = await recordingAndPage(t);
  await (await page.$('#recording-file')).uploadFile(file);
  await waitFor(page, () => window.klot.player !== null);
  const { last, points } = await playerOf(page);
  assert.ok(points.length >= 2, `points at ${points}`);
  // key, what the player then shows
  const steps = [
    ['ArrowRight', { frame: 1 }], ['Period', { frame: 2 }], ['ArrowLeft', { frame: 1 }],
    ['Comma', { frame: 0 }], ['ArrowLeft', { frame: 0 }],
    ['PageDown', { frame: points[0] }], ['PageDown', { frame: points[1] }],
    ['PageUp', { frame: points[0] }], ['ArrowRight', { frame: points[0] + 1 }],
    ['BracketLeft', { from: points[0] + 1 }], ['End', { frame: last }], ['BracketRight', { to: last }],
    ['Home', { frame: 0 }],
    ['Equal', { speed: '2x' }], ['NumpadAdd', { speed: '4x' }], ['Minus', { speed: '2x' }],
    ['NumpadSubtract', { speed: '1x' }], ['Minus', { speed: '1/2x' }], ['Minus', { speed: '1/4x' }],
    ['Minus', { speed: '1/4x' }],
  ];
  for (const [key, expected] of steps) {
    await page.keyboard.press(key);
    await waitFor(page, (wanted) => Object.entries(wanted).every(([name, value]) => window.klot.player[name] === value),
      expected).catch(async () => assert.fail(`${key}: ${JSON.stringify(await playerOf(page))}, not ${JSON.stringify(expected)}`));
  }
  await showsFrame(t, page, recording, 0);
  for (const key of ['Equal', 'Equal', 'Equal', 'Equal', 'Equal', 'Equal']) {
    await page.keyboard.press(key); // up to 16x
  }
  await waitFor(page, () => window.klot.player.speed === '16x');
  // Space plays on from the frame shown, and again stops it there.
  await page.keyboard.press('Space');
  await waitFor(page, () => window.klot.player.playing && window.klot.player.frame > 120);
  await page.keyboard.press('Space');
  await waitFor(page, () => !window.klot.player.playing);
  await showsFrame(t, page, recording, (await playerOf(page)).frame);
  // Played to its end it stops there; Space plays it again from the start.
  await page.keyboard.press('Space');
  await waitFor(page, (end) => !window.klot.player.playing && window.klot.player.frame === end, last);
  await page.keyboard.press('Space');
  await waitFor(page, (end) => window.klot.player.frame < end, last);
});
