// The page's service worker: after the first visit every file of the page is in a cache of
// its own, so the page installs to a home screen and plays without a network. Each file comes
// from the cache at once and is fetched again behind it, so a new build is there on the next
// visit.
'use strict';

const CACHE = 'seisenda-page';
const FILES = ['./', 'page.js', 'page.css', 'sound_worklet.js', 'game.js', 'game.wasm',
    'manifest.webmanifest', 'favicon.ico', 'icons/32.png', 'icons/180.png', 'icons/192.png',
    'icons/512.png'];

self.addEventListener('install', (event) => {
    event.waitUntil(caches.open(CACHE)
        .then((cache) => cache.addAll(FILES.map((f) => new Request(f, { cache: 'reload' }))))
        .then(() => self.skipWaiting()));
});

self.addEventListener('activate', (event) => {
    event.waitUntil(self.clients.claim());
});

// The page's address takes the machine's options (?mute=1, ...): whatever the query, it is
// the same page, kept once.
function key(request) {
    const url = new URL(request.url);
    url.search = '';
    url.hash = '';
    if (url.pathname.endsWith('/index.html')) url.pathname = url.pathname.slice(0, -10);
    return url.href;
}

self.addEventListener('fetch', (event) => {
    const request = event.request;
    if (request.method !== 'GET' || new URL(request.url).origin !== self.location.origin) return;
    event.respondWith(caches.open(CACHE).then(async (cache) => {
        const k = key(request);
        const cached = await cache.match(k);
        const fresh = fetch(request).then((response) => {
            if (response.ok && response.type === 'basic') cache.put(k, response.clone());
            return response;
        });
        if (!cached) return fresh;
        event.waitUntil(fresh.catch(() => {}));  // offline: the cached copy it is
        return cached;
    }));
});
