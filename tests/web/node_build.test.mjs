// The wasm build under node against the native build: the same script must give the same
// game, byte for byte in the state, colour for colour on the screen.
import assert from 'node:assert/strict';
import { readFileSync, statSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';

import { CLOCK, randomMatchScript, readIndexedPng, runKlot, temporaryFolder } from './support.mjs';

const FRAMES = 30500;

function play(build, t, script) {
  const folder = temporaryFolder(t);
  writeFileSync(join(folder, 'match.txt'), script);
  const result = runKlot(build, ['--headless', '--clock', CLOCK, '--script', 'match.txt',
    '--state', 'final.json', '--screenshot', 'final.png'], folder);
  assert.equal(result.status, 0, `${build}: ${result.stderr}`);
  return folder;
}

test('a long match of random play ends in the same state and screen in both builds', (t) => {
  const script = randomMatchScript(FRAMES, 20261224);
  const native = play('native', t, script);
  const wasm = play('wasm', t, script);
  const nativeState = readFileSync(join(native, 'final.json'), 'utf8');
  assert.ok(JSON.parse(nativeState).frames >= 30000, 'the match is long enough');
  for (const name of ['final.json', 'mid-10000.json', 'mid-20000.json', 'mid-30000.json']) {
    assert.equal(readFileSync(join(wasm, name), 'utf8'), readFileSync(join(native, name), 'utf8'), name);
  }
  for (const name of ['final.json', 'final.png']) {
    const mode = (folder) => statSync(join(folder, name)).mode & 0o777;
    assert.equal(mode(wasm), mode(native), `${name}: the files are made alike`);
  }
  for (const name of ['final.png', 'mid-10000.png', 'mid-20000.png', 'mid-30000.png']) {
    const ours = readIndexedPng(join(wasm, name));
    const theirs = readIndexedPng(join(native, name));
    assert.deepEqual(ours.palette, theirs.palette, name);
    assert.ok(ours.indices.equals(theirs.indices), `${name}: colour numbers differ`);
  }
});

test('the computer playing both paddles plays the same match in both builds', (t) => {
  const states = ['native', 'wasm'].map((build) => {
    const folder = temporaryFolder(t);
    const result = runKlot(build, ['--headless', '--clock', CLOCK, '--computer', 'both', '--level', '4',
      '--max-frames', '30000', '--state', 'final.json'], folder);
    assert.equal(result.status, 0, `${build}: ${result.stderr}`);
    return readFileSync(join(folder, 'final.json'), 'utf8');
  });
  assert.equal(states[1], states[0]);
  assert.ok(JSON.parse(states[0]).left_score + JSON.parse(states[0]).right_score > 0, 'points were played');
});

test('bad input gets the native build\'s message and exit status', (t) => {
  const folder = temporaryFolder(t);
  writeFileSync(join(folder, 'bad.txt'), '0 key a\n5 key nosuchkey\n');
  for (const args of [['--headless', '--script', 'bad.txt'], ['--headless', '--script', 'missing.txt'],
    ['--speed', 'fast'], ['--nosuchoption']]) {
    const native = runKlot('native', args, folder);
    const wasm = runKlot('wasm', args, folder);
    assert.equal(wasm.status, native.status, args.join(' '));
    assert.equal(wasm.stderr, native.stderr, args.join(' '));
  }
});
