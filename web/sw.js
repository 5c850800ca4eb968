// Keeps the page working offline once visited. Its cache is named by the
// build, so a new build's worker fills a cache of its own and drops the
// old one; the build's name and each file's hash are written in when the
// page is built.
//
// The first visit downloads nothing twice: the worker takes each file
// the page has just loaded from the browser's own cache, and fetches
// only what it does not find there with the hash of this build. The
// manual, the licences and the error reference are kept the first time
// they are opened, and fetched by a later visit.
'use strict';
const BUILD = '@NIBL_BUILD@';
const CACHE = 'nibl-' + BUILD;
const FILES = @NIBL_FILES@;  // [name, SHA-256 in hexadecimal]
const DOCUMENTS = ['nibl.txt', 'licences.txt', 'errors.html'];

async function digest(response) {
  const hash = await crypto.subtle.digest('SHA-256', await response.clone().arrayBuffer());
  return Array.from(new Uint8Array(hash), (b) => b.toString(16).padStart(2, '0')).join('');
}

// This build's file from the browser's cache if it is there, else from
// the network.
async function fetchOnce(names, hash) {
  for (const name of names) {
    try {
      const kept = await fetch(new Request(name, { cache: 'only-if-cached', mode: 'same-origin' }));
      if (kept.ok && await digest(kept) === hash) return kept;
    } catch (error) {
      // not in the browser's cache
    }
  }
  const response = await fetch(new Request(names[0], { cache: 'reload' }));
  if (!response.ok) throw new Error(`${names[0]}: ${response.status}`);
  return response;
}

async function install() {
  const cache = await caches.open(CACHE);
  await Promise.all(FILES.map(async ([name, hash]) => {
    // The page is both ./ and index.html.
    const names = name === 'index.html' ? ['./', 'index.html'] : [name];
    const response = await fetchOnce(names, hash);
    await Promise.all(names.map((n, i) => cache.put(n, i === 0 ? response.clone() : response.clone())));
  }));
}

self.addEventListener('install', (event) => {
  event.waitUntil(install().then(() => self.skipWaiting()));
});

self.addEventListener('activate', (event) => {
  event.waitUntil(caches.keys()
    .then((keys) => Promise.all(keys.filter((k) => k.startsWith('nibl-') && k !== CACHE)
      .map((k) => caches.delete(k))))
    .then(() => self.clients.claim()));
});

// A later visit asks for the documents the first one left out.
self.addEventListener('message', (event) => {
  if (event.data !== 'documents') return;
  event.waitUntil(caches.open(CACHE).then((cache) => Promise.all(DOCUMENTS.map(async (name) => {
    if (await cache.match(name)) return;
    const response = await fetch(name).catch(() => null);
    if (response && response.ok) await cache.put(name, response);
  }))));
});

// The build's own files from its cache; anything else from the network,
// and a document kept once it came. A query (?embed) names the same file.
self.addEventListener('fetch', (event) => {
  if (event.request.method !== 'GET') return;
  event.respondWith(caches.open(CACHE).then(async (cache) => {
    const hit = await cache.match(event.request, { ignoreSearch: true });
    if (hit) return hit;
    const response = await fetch(event.request);
    const name = new URL(event.request.url).pathname.split('/').pop();
    if (response.ok && DOCUMENTS.includes(name) &&
        new URL(event.request.url).origin === location.origin) {
      await cache.put(name, response.clone());
    }
    return response;
  }));
});
