// Keeps the page working offline once visited. Its cache is named by the
// build, so a new build's worker fills a cache of its own and drops the
// old one; the build's name is written in when the page is built.
'use strict';
const BUILD = '@NIBL_BUILD@';
const CACHE = 'nibl-' + BUILD;
const FILES = ['./', 'index.html', 'style.css', 'nibl.js', 'examples.js', 'app.js',
  'nibl.txt', 'errors.html', 'licences.txt', 'manifest.webmanifest', 'icon.svg'];

self.addEventListener('install', (event) => {
  event.waitUntil(caches.open(CACHE)
    .then((cache) => cache.addAll(FILES.map((f) => new Request(f, { cache: 'reload' }))))
    .then(() => self.skipWaiting()));
});

self.addEventListener('activate', (event) => {
  event.waitUntil(caches.keys()
    .then((keys) => Promise.all(keys.filter((k) => k.startsWith('nibl-') && k !== CACHE)
      .map((k) => caches.delete(k))))
    .then(() => self.clients.claim()));
});

// The build's own files from its cache; anything else from the network.
// A query (?embed) names the same file.
self.addEventListener('fetch', (event) => {
  if (event.request.method !== 'GET') return;
  event.respondWith(caches.open(CACHE)
    .then((cache) => cache.match(event.request, { ignoreSearch: true }))
    .then((hit) => hit || fetch(event.request)));
});
