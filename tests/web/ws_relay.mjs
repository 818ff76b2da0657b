// A match server's WebSocket side in miniature, for the page's tests: it pairs a host's Offer
// with a joiner's Seek by the code it granted, says Relaying to both and carries the match's
// packets between them, each WebSocket message one packet, its channel first.
import { createHash, randomInt } from 'node:crypto';
import { createServer } from 'node:http';

const SERVER_CHANNEL = 2;
const OFFER = 1;
const SEEK = 2;
const GRANTED = 4;
const DENIED = 5;
const RELAYING = 7;
const UNKNOWN_CODE = 1;
const CODE_LETTERS = 'ABCDEFGHJKMNPQRSTUVWXYZ23456789';
const LIFETIME_SECONDS = 600;

function frame(payload, opcode = 2) {
  const length = payload.length;
  const head = length < 126 ? Buffer.from([0x80 | opcode, length])
    : length < 65536 ? Buffer.from([0x80 | opcode, 126, length >> 8, length & 0xff])
      : null;
  if (head === null) {
    throw new Error('no packet is that long');
  }
  return Buffer.concat([head, payload]);
}

// Reads a client's masked frames as they come; calls back with each whole message.
function reader(onMessage, onClose) {
  let pending = Buffer.alloc(0);
  return (chunk) => {
    pending = Buffer.concat([pending, chunk]);
    for (;;) {
      if (pending.length < 2) {
        return;
      }
      const opcode = pending[0] & 0x0f;
      let length = pending[1] & 0x7f;
      let at = 2;
      if (length === 126) {
        if (pending.length < 4) {
          return;
        }
        length = pending.readUInt16BE(2);
        at = 4;
      } else if (length === 127) {
        onClose();
        return;
      }
      if (pending.length < at + 4 + length) {
        return;
      }
      const mask = pending.subarray(at, at + 4);
      const payload = Buffer.from(pending.subarray(at + 4, at + 4 + length));
      for (let i = 0; i < payload.length; i++) {
        payload[i] ^= mask[i % 4];
      }
      pending = pending.subarray(at + 4 + length);
      if (opcode === 8) {
        onClose();
        return;
      }
      if (opcode === 2) {
        onMessage(payload);
      }
    }
  };
}

// Listens on 127.0.0.1 at a free port; resolves to { port, close(), relayed } once it does.
export function startRelay() {
  const hosts = new Map(); // code -> the host's connection
  const open = new Set();
  let relayed = 0; // packets carried
  const server = createServer((request, response) => { response.writeHead(426).end(); });
  server.on('upgrade', (request, socket) => {
    const key = request.headers['sec-websocket-key'];
    const protocols = (request.headers['sec-websocket-protocol'] ?? '').split(/\s*,\s*/);
    if (!key || !protocols.includes('klot.1')) {
      socket.destroy();
      return;
    }
    const accept = createHash('sha1').update(`${key}258EAFA5-E914-47DA-95CA-C5AB0DC85B11`).digest('base64');
    socket.write('HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n' +
      `Sec-WebSocket-Accept: ${accept}\r\nSec-WebSocket-Protocol: klot.1\r\n\r\n`);
    const side = { socket, other: null, code: null };
    open.add(side);
    const send = (to, bytes) => { if (!to.socket.destroyed) { to.socket.write(frame(Buffer.from(bytes))); } };
    const close = () => {
      open.delete(side);
      if (side.code && hosts.get(side.code) === side) {
        hosts.delete(side.code);
      }
      if (side.other) {
        side.other.other = null;
        side.other.socket.end(frame(Buffer.alloc(0), 8));
      }
      socket.destroy();
    };
    socket.on('data', reader((packet) => {
      const channel = packet[0];
      if (channel === SERVER_CHANNEL && packet[1] === OFFER && !side.code) {
        side.code = Array.from({ length: 7 }, () => CODE_LETTERS[randomInt(CODE_LETTERS.length)]).join('');
        hosts.set(side.code, side);
        send(side, [SERVER_CHANNEL, GRANTED, 7, ...Buffer.from(side.code), LIFETIME_SECONDS & 0xff, LIFETIME_SECONDS >> 8]);
      } else if (channel === SERVER_CHANNEL && packet[1] === SEEK) {
        const code = packet.subarray(5).toString('latin1');
        const host = hosts.get(code);
        if (!host || host.other) {
          send(side, [SERVER_CHANNEL, DENIED, UNKNOWN_CODE]);
          return;
        }
        hosts.delete(code);
        host.other = side;
        side.other = host;
        send(host, [SERVER_CHANNEL, RELAYING]);
        send(side, [SERVER_CHANNEL, RELAYING]);
      } else if ((channel === 0 || channel === 1) && side.other) {
        relayed += 1;
        send(side.other, packet);
      } else {
        close(); // no packet of a match server's
      }
    }, close));
    socket.on('close', close);
    socket.on('error', close);
  });
  return new Promise((resolve) => {
    server.listen(0, '127.0.0.1', () => resolve({
      port: server.address().port,
      get relayed() { return relayed; },
      close() {
        for (const side of open) {
          side.socket.destroy();
        }
        server.close();
      },
    }));
  });
}
