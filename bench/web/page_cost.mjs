// What the page costs the browser while the game plays (the pilot, muted), against an empty
// page that only runs a bare requestAnimationFrame loop, in the same headless Chromium: the
// renderer's and the GPU process's CPU time over a span of wall time, as a share of one core;
// and, for scale, that loop putting one pixel a frame on a canvas (the floor for a picture
// that changes every frame).
// Each round opens every page in turn (alternated), one at a time; the figures are min /
// median / max over the rounds. A site may be named with a query of its own (after a ?), and
// with "+click" the page is clicked once it has loaded: the touch that starts its sound.
//
//   node bench/web/page_cost.mjs [ROUNDS] [SECONDS] NAME[+click]=SITE_DIR[?QUERY] ...
//   node bench/web/page_cost.mjs 5 8 old=/tmp/old/build-web/site new=build-web/site
//   node bench/web/page_cost.mjs 3 10 'title+click=build-web/site?epoch=0'
//
// playwright-core comes from tests/web (npm ci there first).
import fs from 'node:fs';
import http from 'node:http';
import { createRequire } from 'node:module';
import path from 'node:path';

const here = path.dirname(new URL(import.meta.url).pathname);
const require = createRequire(path.resolve(here, '..', '..', 'tests', 'web', 'package.json'));
const { chromium } = require('playwright-core');

const [roundsArg, secondsArg, ...siteArgs] = process.argv.slice(2);
const rounds = Number(roundsArg || 5), seconds = Number(secondsArg || 8);
const sites = siteArgs.map((a) => {
    const eq = a.indexOf('='), q = a.indexOf('?', eq);
    const [name, click] = a.slice(0, eq).split('+');
    const dir = q < 0 ? a.slice(eq + 1) : a.slice(eq + 1, q);
    return { name, dir: path.resolve(dir), query: q < 0 ? null : a.slice(q), click: click === 'click' };
});
const query = process.env.SEISENDA_QUERY || '?pilot=1&mute=1&epoch=0';
// SEISENDA_WIDTH, SEISENDA_HEIGHT and SEISENDA_DPR set the viewport (a phone: 390, 844, 3).
const viewport = { width: Number(process.env.SEISENDA_WIDTH || 1280), height: Number(process.env.SEISENDA_HEIGHT || 720) };
const dpr = Number(process.env.SEISENDA_DPR || 1);

const empty = '<!doctype html><title>empty</title><script>' +
    'requestAnimationFrame(function frame() { requestAnimationFrame(frame); });</script>';
// The least a picture that changes every frame can cost: the same loop putting one pixel a
// frame on a canvas handed to an OffscreenCanvas, as the page draws.
const floor = '<!doctype html><title>floor</title><canvas width=640 height=400></canvas><script>' +
    'const o = document.querySelector("canvas").transferControlToOffscreen();' +
    'const x = o.getContext("2d", { alpha: false }); const p = x.createImageData(1, 1); let n = 0;' +
    'requestAnimationFrame(function frame() { p.data[0] = n++ & 255; p.data[3] = 255;' +
    ' x.putImageData(p, 0, 0); requestAnimationFrame(frame); });</script>';
const types = { '.html': 'text/html', '.js': 'text/javascript', '.wasm': 'application/wasm',
    '.css': 'text/css', '.png': 'image/png', '.webmanifest': 'application/manifest+json' };
// /empty/ the empty page, /floor/ one pixel a frame, /NAME/ each site.
const server = http.createServer((req, res) => {
    const url = decodeURIComponent(new URL(req.url, 'http://x').pathname);
    const [, name, ...rest] = url.split('/');
    if (name === 'empty' || name === 'floor') {
        res.writeHead(200, { 'content-type': 'text/html' });
        res.end(name === 'empty' ? empty : floor);
        return;
    }
    const site = sites.find((s) => s.name === name);
    let file = site && path.join(site.dir, rest.join('/'));
    if (file && (file.endsWith('/') || rest.join('/') === '')) file = path.join(file, 'index.html');
    fs.readFile(file || '/nonexistent', (err, data) => {
        if (err) { res.writeHead(404); res.end(); return; }
        res.writeHead(200, { 'content-type': types[path.extname(file)] || 'application/octet-stream' });
        res.end(data);
    });
});
await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
const origin = `http://127.0.0.1:${server.address().port}`;
const browser = await chromium.launch({ executablePath: process.env.SEISENDA_CHROMIUM || '/usr/bin/chromium',
    args: ['--autoplay-policy=no-user-gesture-required'] });
const cdp = await browser.newBrowserCDPSession();

async function cpu() {
    const { processInfo } = await cdp.send('SystemInfo.getProcessInfo');
    const by = {};
    for (const p of processInfo) by[p.type] = (by[p.type] || 0) + p.cpuTime;
    return by;
}

async function measure(url, click) {
    const context = await browser.newContext({ viewport, deviceScaleFactor: dpr });
    const page = await context.newPage();
    await page.goto(url);
    if (click) {
        await page.waitForTimeout(500);
        await page.mouse.click(viewport.width / 2, viewport.height / 3);
    }
    await page.waitForTimeout(2000);  // loaded, and the pilot in play
    const c0 = await cpu(), t0 = performance.now();
    await page.waitForTimeout(seconds * 1000);
    const c1 = await cpu(), wall = (performance.now() - t0) / 1000;
    await context.close();
    const share = (type) => 100 * ((c1[type] || 0) - (c0[type] || 0)) / wall;
    return { renderer: share('renderer'), gpu: share('GPU') };
}

const pages = [{ name: 'empty', url: `${origin}/empty/` }, { name: 'floor', url: `${origin}/floor/` },
    ...sites.map((s) => ({ name: s.name, url: `${origin}/${s.name}/${s.query || query}`, click: s.click }))];
const results = Object.fromEntries(pages.map((p) => [p.name, []]));
for (let r = 0; r < rounds; ++r)
    for (const p of pages) results[p.name].push(await measure(p.url, p.click));

const stats = (xs) => {
    const s = [...xs].sort((a, b) => a - b);
    return `${s[0].toFixed(1)} / ${s[Math.floor(s.length / 2)].toFixed(1)} / ${s[s.length - 1].toFixed(1)}`;
};
console.log(`${rounds} rounds of ${seconds} s at ${viewport.width} x ${viewport.height} x ${dpr}, ${query}; ` +
    '% of a core, min / median / max');
for (const p of pages) {
    const rs = results[p.name];
    console.log(`${p.name.padEnd(10)} renderer ${stats(rs.map((x) => x.renderer))}   GPU ${stats(rs.map((x) => x.gpu))}`);
}
await browser.close();
server.close();
