'use strict';
// The page's service worker: it keeps this build's files in a cache named for its version, so
// that after one visit the page loads and plays offline, and drops other builds' caches.
const VERSION = '@KLOT_PAGE_VERSION@';
const CACHE = `klot-${VERSION}`;
const SHELL = ['./', 'manifest.webmanifest', 'klot.svg', 'icon-192.png', 'icon-512.png',
  ...['klot.js', 'klot.wasm', 'page.js', 'share.js', 'page.css'].map((name) => `${name}?v=${VERSION}`)];

self.addEventListener('install', (event) => {
  event.waitUntil(caches.open(CACHE).then((cache) => cache.addAll(SHELL)).then(() => self.skipWaiting()));
});

self.addEventListener('activate', (event) => {
  event.waitUntil(caches.keys()
    .then((names) => Promise.all(names.filter((name) => name.startsWith('klot-') && name !== CACHE)
      .map((name) => caches.delete(name))))
    .then(() => self.clients.claim()));
});

self.addEventListener('fetch', (event) => {
  const { request } = event;
  if (request.method !== 'GET' || new URL(request.url).origin !== self.location.origin) {
    return;
  }
  if (request.mode === 'navigate') {
    // The page from the network first, so that a new build shows on the visit that finds it;
    // this build's page, whatever the address's options, when the network is not there.
    event.respondWith(fetch(request).catch(() => caches.open(CACHE).then((cache) => cache.match('./'))
      .then((page) => page || Response.error())));
    return;
  }
  event.respondWith(caches.open(CACHE).then((cache) => cache.match(request))
    .then((kept) => kept || fetch(request)));
});
