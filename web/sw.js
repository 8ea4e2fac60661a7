// The page's service worker: every file of the page kept in a cache named for the build, so
// the page installs to a home screen and plays without a network after the first visit. A new
// build is a new service worker (its name below changes): it keeps the new files whole
// before it takes over, and the old build's cache goes, so the page never mixes two builds.
'use strict';

const CACHE = 'seisenda-@SITE_BUILD@';
const FILES = ['./', 'page.js', 'page.css', 'sound_worklet.js', 'manifest.webmanifest',
    'game.js', 'game.wasm', 'favicon.ico', 'icons/32.png', 'icons/180.png', 'icons/192.png',
    'icons/512.png'];

self.addEventListener('install', (event) => {
    event.waitUntil(caches.open(CACHE)
        .then((cache) => cache.addAll(FILES.map((f) => new Request(f, { cache: 'reload' }))))
        .then(() => self.skipWaiting()));
});

self.addEventListener('activate', (event) => {
    event.waitUntil(caches.keys()
        .then((names) => Promise.all(names.filter((n) => n.startsWith('seisenda-') && n !== CACHE)
            .map((n) => caches.delete(n))))
        .then(() => self.clients.claim()));
});

// The page's address takes the machine's options (?mute=1, ...): whatever the query, it is
// the same page, kept once.
function kept(request) {
    const url = new URL(request.url);
    url.search = '';
    url.hash = '';
    if (url.pathname.endsWith('/index.html')) url.pathname = url.pathname.slice(0, -'index.html'.length);
    return url.href;
}

self.addEventListener('fetch', (event) => {
    const request = event.request;
    if (request.method !== 'GET' || new URL(request.url).origin !== self.location.origin) return;
    event.respondWith(caches.open(CACHE)
        .then((cache) => cache.match(kept(request)))
        .then((response) => response || fetch(request)));
});
