// Serves a folder of static files on 127.0.0.1, as a web host would serve the page: a file's
// brotli or gzip form made at build time (FILE.br, FILE.gz) when the browser takes it, files
// named with the build's version (?v=...) cached for good, everything else checked each time.
// Usage: node tools/web_server.mjs FOLDER [PORT]
// PORT defaults to 8080; when it is taken, a free port is used. Prints the address.
import { createServer } from 'node:http';
import { readFile, stat } from 'node:fs/promises';
import { extname, join, normalize, resolve, sep } from 'node:path';

const TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.mjs': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.wasm': 'application/wasm', // streaming compilation needs exactly this type
  '.json': 'application/json',
  '.webmanifest': 'application/manifest+json',
  '.png': 'image/png',
  '.svg': 'image/svg+xml',
  '.txt': 'text/plain; charset=utf-8',
};
// Best first; the suffix of the file that holds each form.
const ENCODINGS = [['br', '.br'], ['gzip', '.gz']];
export const IMMUTABLE = 'public, max-age=31536000, immutable';
export const REVALIDATE = 'no-cache';

// The encodings an Accept-Encoding header takes: a name with q=0 is refused, * stands for the rest.
export function acceptedEncodings(header) {
  const weights = new Map();
  for (const part of (header || '').split(',')) {
    const [name, ...parameters] = part.trim().toLowerCase().split(';');
    const q = parameters.map((p) => /^\s*q=([0-9.]+)\s*$/.exec(p)).find(Boolean);
    if (name) {
      weights.set(name, q ? Number(q[1]) : 1);
    }
  }
  const takes = (name) => (weights.has(name) ? weights.get(name) > 0 : (weights.get('*') ?? 0) > 0);
  return ENCODINGS.filter(([name]) => takes(name));
}

async function regularFile(path) {
  try {
    const info = await stat(path);
    return info.isFile() ? info : null;
  } catch {
    return null;
  }
}

// The file a request names, and the form of it to send: {path, info, encoding} or null.
async function chooseForm(file, request, compress) {
  const plain = await regularFile(file);
  if (!plain) {
    return null;
  }
  if (compress) {
    for (const [encoding, suffix] of acceptedEncodings(request.headers['accept-encoding'])) {
      const info = await regularFile(file + suffix);
      if (info) {
        return { path: file + suffix, info, encoding, varies: true };
      }
    }
  }
  const varies = compress && (await Promise.all(ENCODINGS.map(([, s]) => regularFile(file + s)))).some(Boolean);
  return { path: file, info: plain, encoding: null, varies };
}

// The file under root a request names, with its address; null for one outside root or malformed.
function requestedFile(root, request) {
  let url;
  let path;
  try {
    url = new URL(request.url, 'http://localhost');
    path = decodeURIComponent(url.pathname);
  } catch {
    return null;
  }
  const file = normalize(join(root, path));
  return file === root || file.startsWith(root + sep) ? { file, url } : null;
}

// compress: false serves every file as it is, the baseline a measurement compares with.
export function serve(folder, port = 8080, { compress = true } = {}) {
  const root = resolve(folder);
  const server = createServer(async (request, response) => {
    const asked = requestedFile(root, request);
    if (asked === null) {
      response.writeHead(403).end();
      return;
    }
    const { url } = asked;
    let { file } = asked;
    try {
      if ((await stat(file)).isDirectory()) {
        file = join(file, 'index.html');
      }
      const form = await chooseForm(file, request, compress);
      if (!form) {
        throw new Error('no such file');
      }
      const tag = `"${form.info.size.toString(36)}-${Math.floor(form.info.mtimeMs).toString(36)}` +
        `${form.encoding ? `-${form.encoding}` : ''}"`;
      const headers = {
        'Content-Type': TYPES[extname(file)] || 'application/octet-stream',
        'Cache-Control': url.searchParams.has('v') ? IMMUTABLE : REVALIDATE,
        ETag: tag,
      };
      if (form.encoding) {
        headers['Content-Encoding'] = form.encoding;
      }
      if (form.varies) {
        headers.Vary = 'Accept-Encoding';
      }
      if ((request.headers['if-none-match'] || '').split(',').some((held) => held.trim() === tag)) {
        response.writeHead(304, headers).end();
        return;
      }
      const body = await readFile(form.path);
      response.writeHead(200, { ...headers, 'Content-Length': body.length });
      response.end(request.method === 'HEAD' ? undefined : body);
    } catch {
      response.writeHead(404, { 'Content-Type': 'text/plain' }).end('Not found');
    }
  });
  return new Promise((done, fail) => {
    const listen = (wanted) => server.listen(wanted, '127.0.0.1');
    server.on('error', (error) => {
      if (error.code === 'EADDRINUSE' && port !== 0) {
        port = 0;
        listen(0);
      } else {
        fail(error);
      }
    });
    server.on('listening', () => done({ server, url: `http://127.0.0.1:${server.address().port}/` }));
    listen(port);
  });
}

if (import.meta.url === `file://${process.argv[1]}`) {
  const [folder, port] = process.argv.slice(2);
  if (!folder || (port !== undefined && !/^[0-9]{1,5}$/.test(port)) || Number(port) > 65535) {
    console.error('usage: node tools/web_server.mjs FOLDER [PORT]');
    process.exit(2);
  }
  const { url } = await serve(folder, port === undefined ? 8080 : Number(port));
  console.log(`klot is served at ${url} (Ctrl+C stops)`);
}
