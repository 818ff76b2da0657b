// Online play on the page: the start screen's "online" through a match server's WebSocket, one
// side hosting and the other joining by the code, each in a browser of its own; both keep the
// same recording, and the native build replays it to its end. The match server is the
// project's own, klot-server, on free ports.
import assert from 'node:assert/strict';
import { readFileSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:net';
import { join } from 'node:path';
import { test } from 'node:test';

import { serve } from '../../tools/web_server.mjs';
import { CLOCK, pageFolder, temporaryFolder } from './support.mjs';
import {
  explained, goOnline, hostOnline, joinOnline, openOwnBrowser, outputMatching, playUntilEnded, screenOf, sideScript,
  startNative, startServer, verifiedNatively, waitFor, withoutComments,
} from './online_support.mjs';

const FRAMES = 600;

test('a page hosts through a match server and another page joins by its code: one match, one recording', async (t) => {
  const server = await startServer(t);
  const { server: pages, url } = await serve(pageFolder(t), 0);
  t.after(() => pages.close());
  const query = `?server=127.0.0.1:${server.ws}&clock=${CLOCK}&mute=1&max-frames=${FRAMES}&speed=200`;
  const host = await openOwnBrowser(t, `${url}${query}`);
  const joiner = await openOwnBrowser(t, `${url}${query}`);
  await explained(t, { host, joiner }, async () => {
    await goOnline(host);
    await goOnline(joiner);
    const code = await hostOnline(host);
    assert.match((await screenOf(host)).lines[2].text, new RegExp(`through 127\\.0\\.0\\.1:${server.ws}: waiting`));
    await joinOnline(joiner, code);
    await waitFor(host, () => window.klot.startScreen === null); // the match has begun
    const [hosts, joins] = await Promise.all([
      playUntilEnded(host, ['Space', 'a', 'a', 'z']),
      playUntilEnded(joiner, ['Space', 'ArrowUp', 'ArrowDown', 'k', 'm']),
    ]);
    assert.equal(hosts, joins, 'both sides recorded the same match');
    const end = /^(\d+) end /m.exec(hosts);
    assert.ok(end && Number(end[1]) >= FRAMES - 1, `it ran to its last frame: ${hosts.slice(-200)}`);
    assert.match(hosts, /^\d+ key /m, 'keys of the match are in it');
    const verified = verifiedNatively(t, hosts);
    assert.equal(verified.status, 0, verified.stderr);
    // Both pages are back on their start screens; the server carried the whole match.
    for (const page of [host, joiner]) {
      await waitFor(page, () => window.klot.startScreen?.page === 'main'); // its run may be starting
    }
    server.process.child.kill('SIGINT');
    await server.process.done;
    const [, relayed] = /relayed (\d+) messages/.exec(server.process.out);
    assert.ok(Number(relayed) > FRAMES, server.process.out);
  });
});

test('a code the server does not know: the join page says so, and the page stays', async (t) => {
  const server = await startServer(t);
  const { server: pages, url } = await serve(pageFolder(t), 0);
  t.after(() => pages.close());
  const joiner = await openOwnBrowser(t, `${url}?server=127.0.0.1:${server.ws}&mute=1`);
  await goOnline(joiner);
  await joinOnline(joiner, 'ABCDEFG');
  await waitFor(joiner, () => window.klot.startScreen?.page === 'online' && window.klot.startScreen.message !== '');
  assert.match((await screenOf(joiner)).message, /^the match server refused: /);
});

test('Escape gives up the wait of a host, and hosting again gets a new code', async (t) => {
  const server = await startServer(t);
  const { server: pages, url } = await serve(pageFolder(t), 0);
  t.after(() => pages.close());
  const host = await openOwnBrowser(t, `${url}?server=127.0.0.1:${server.ws}&mute=1`);
  await goOnline(host);
  const first = await hostOnline(host);
  await host.keyboard.press('Escape');
  await waitFor(host, () => window.klot.startScreen?.page === 'online');
  assert.equal((await screenOf(host)).message, '', 'given up, not failed');
  const second = await hostOnline(host);
  assert.notEqual(second, first);
  // The first code is no longer waited under: a joiner giving it is refused.
  const joiner = await openOwnBrowser(t, `${url}?server=127.0.0.1:${server.ws}&mute=1`);
  await goOnline(joiner);
  await joinOnline(joiner, first);
  await waitFor(joiner, () => window.klot.startScreen?.page === 'online' && window.klot.startScreen.message !== '');
  assert.match((await screenOf(joiner)).message, /^the match server refused: /);
});

// A port of 127.0.0.1 that nothing listens on.
const closedPort = () => new Promise((resolve) => {
  const listener = createServer().listen(0, '127.0.0.1', () => {
    const { port } = listener.address();
    listener.close(() => resolve(port));
  });
});

test('with no match server reachable, hosting says why and the page stays', async (t) => {
  const closed = await closedPort();
  const { server: pages, url } = await serve(pageFolder(t), 0);
  t.after(() => pages.close());
  const host = await openOwnBrowser(t, `${url}?server=127.0.0.1:${closed}&mute=1`);
  await goOnline(host);
  await host.keyboard.press('Enter');
  await waitFor(host, () => window.klot.startScreen?.page === 'online' && window.klot.startScreen.message !== '');
  assert.equal((await screenOf(host)).message, `no answer from the match server 127.0.0.1:${closed}`);
});

// The desktop program's side, headless, its keys from a script: the arguments of --host or
// --join through the server, and its folder.
function nativeSide(t, server, role) {
  const folder = temporaryFolder(t);
  writeFileSync(join(folder, 'side.txt'), sideScript(role === 'host' ? ['a', 'z', 'z', 'a'] : ['up', 'down'], FRAMES));
  const args = ['--headless', '--real-time', '--script', 'side.txt', '--record', 'match.txt',
    '--server', `${server.host}:${server.udp}`];
  return { folder, args };
}

async function pageAgainstNative(t, pageHosts) {
  const server = await startServer(t);
  const { server: pages, url } = await serve(pageFolder(t), 0);
  t.after(() => pages.close());
  const page = await openOwnBrowser(t, `${url}?server=${server.host}:${server.ws}&clock=${CLOCK}&mute=1&max-frames=${FRAMES}`);
  await explained(t, { page }, async () => {
    await goOnline(page);
    const side = nativeSide(t, server, pageHosts ? 'joiner' : 'host');
    let native;
    if (pageHosts) {
      const code = await hostOnline(page);
      native = startNative(t, 'klot', [...side.args, '--join', code], side.folder);
    } else {
      native = startNative(t, 'klot', [...side.args, '--clock', CLOCK, '--max-frames', String(FRAMES), '--host'], side.folder);
      const [, code] = await outputMatching(native, /match code ([A-Z2-9]{7})/);
      await joinOnline(page, code);
    }
    const played = await playUntilEnded(page, pageHosts ? ['Space', 'a', 'z'] : ['Space', 'ArrowUp', 'ArrowDown']);
    assert.equal(await native.done, 0, native.err);
    assert.match(native.err, /the match server carries the match/);
    const desktop = readFileSync(join(side.folder, 'match.txt'), 'utf8');
    assert.equal(withoutComments(played), withoutComments(desktop), 'both sides recorded the same match');
    assert.match(played, /^\d+ key /m, 'keys of the match are in it');
    const verified = verifiedNatively(t, played);
    assert.equal(verified.status, 0, verified.stderr);
  });
}

test('the desktop program hosts through klot-server and a page joins it by the code', (t) => pageAgainstNative(t, false));

test('a page hosts through klot-server and the desktop program joins it by the code', (t) => pageAgainstNative(t, true));
