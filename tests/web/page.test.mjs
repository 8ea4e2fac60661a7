// The page in a real Chromium (Debian's /usr/bin/chromium, headless, through playwright-core):
// real DOM key and touch events, the canvas compared pixel for pixel with the native headless
// run's snapshots at the same virtual times, real-time pacing, pausing in a hidden tab, and
// the farewell ending the run.
//
//   SEISENDA_SITE=build-web/site SEISENDA_BINARY=build/seisenda node --test tests/web/
//
// SEISENDA_SHOTS names a folder for screenshots of the title, play, the farewell and the
// phone's layouts.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import zlib from 'node:zlib';
import { chromium } from 'playwright-core';

import { crc32 } from '../../web/crc32.mjs';

const here = path.dirname(new URL(import.meta.url).pathname);
const source = path.resolve(here, '..', '..');
const site = path.resolve(process.env.SEISENDA_SITE || path.join(source, 'build-web', 'site'));
const binary = path.resolve(process.env.SEISENDA_BINARY || path.join(source, 'build', 'seisenda'));
const shots = process.env.SEISENDA_SHOTS && path.resolve(process.env.SEISENDA_SHOTS);
const chromiumPath = process.env.SEISENDA_CHROMIUM || '/usr/bin/chromium';

// PC-9801 key codes the tests look for in the machine's matrix.
const KEY = { ESC: 0x00, RETURN: 0x1c, SPACE: 0x34, LEFT: 0x3b, RIGHT: 0x3c };

// The frame loop ends a frame every 16666666 ns of virtual time; where a frame ends, the page
// can stop with that moment's picture on the canvas and take keys at the same service
// boundary as the native runner's script does at that time.
const kFrameNs = 16666666n;
const frameTime = (k) => {
    const ns = BigInt(k) * kFrameNs;
    return { seconds: Number(ns) / 1e9, text: `${ns / 1000000000n}.${String(ns % 1000000000n).padStart(9, '0')}` };
};

// One session, two hosts: the native runner plays this script; the page is driven with the
// same events at the same virtual times (snapshots first at a shared time, as in the script).
// [frame, snapshot, native events, page keys]
const session = [
    [60, 'title.png', ['down RETURN'], (k) => k.down('Enter')],
    [72, null, ['up RETURN'], (k) => k.up('Enter')],
    [120, 'play-start.png', ['down RIGHT'], (k) => k.down('ArrowRight')],
    [180, 'play-right.png', [], null],
    [210, 'play.png', ['up RIGHT', 'down ESC'], async (k) => { await k.up('ArrowRight'); await k.down('Escape'); }],
];
const script = ['epoch 0', ...session.flatMap(([k, snap, events]) => {
    const t = frameTime(k).text;
    return [...(snap ? [`${t} snap ${snap}`] : []), ...events.map((e) => `${t} ${e}`)];
}), '9 quit', ''].join('\n');

let server, browser, native, origin;

const types = { '.html': 'text/html', '.js': 'text/javascript', '.wasm': 'application/wasm',
    '.css': 'text/css', '.png': 'image/png', '.ico': 'image/vnd.microsoft.icon',
    '.webmanifest': 'application/manifest+json' };

// The site at /, the native snapshots at /native/; `changed` maps a path to other contents.
function serve(changed = {}) {
    return http.createServer((req, res) => {
        const url = decodeURIComponent(new URL(req.url, 'http://x').pathname);
        let file = url.startsWith('/native/') ? path.join(native, url.slice(8)) : path.join(site, url);
        if (file.endsWith('/')) file += 'index.html';
        const read = url in changed ? (f, done) => done(null, changed[url]) : fs.readFile;
        read(file, (err, data) => {
            if (err) { res.writeHead(404); res.end(); return; }
            res.writeHead(200, { 'content-type': types[path.extname(file)] || 'application/octet-stream',
                'cache-control': 'no-store' });
            res.end(data);
        });
    });
}
async function listen(s) {
    await new Promise((resolve) => s.listen(0, '127.0.0.1', resolve));
    return `http://127.0.0.1:${s.address().port}`;
}

before(async () => {
    assert.ok(fs.existsSync(path.join(site, 'game.wasm')), `no page built in ${site}`);
    assert.ok(fs.existsSync(binary), `no native build at ${binary}`);
    native = fs.mkdtempSync(path.join(os.tmpdir(), 'seisenda-page-'));
    fs.writeFileSync(path.join(native, 'script.txt'), script);
    // The native run ends with the program's own 0 after ESC, before the script's quit.
    execFileSync(binary, ['--headless', '--script', 'script.txt', '--trace', 'trace.jsonl'],
        { cwd: native, stdio: 'inherit' });

    server = serve();
    origin = await listen(server);
    browser = await chromium.launch({ executablePath: chromiumPath,
        args: ['--autoplay-policy=no-user-gesture-required'] });
    if (shots) fs.mkdirSync(shots, { recursive: true });
});

after(async () => {
    if (browser) await browser.close();
    if (server) server.close();
    if (native) fs.rmSync(native, { recursive: true, force: true });
});

async function open(query, contextOptions = {}, at = origin) {
    const context = await browser.newContext({ viewport: { width: 1280, height: 900 }, ...contextOptions });
    // Playwright's waits are bounded by each test's own time-out, not by one of their own that
    // a loaded machine could outlast.
    context.setDefaultTimeout(0);
    const page = await context.newPage();
    const errors = [];
    page.on('pageerror', (e) => errors.push(String(e)));
    // What the page's Content-Security-Policy refuses is an error too: the page must need
    // nothing it does not allow.
    await page.exposeFunction('seisendaPolicyViolation', (what) => errors.push(`refused: ${what}`));
    await page.addInitScript(() => document.addEventListener('securitypolicyviolation',
        (e) => window.seisendaPolicyViolation(`${e.violatedDirective} ${e.blockedURI}`)));
    await page.goto(`${at}/${query}`);
    await page.waitForFunction(() => window.seisenda && window.seisenda.state.phase === 'running' &&
        window.seisenda.state.presents > 0);
    return { page, context, errors };
}

const stopAt = (page, s) => page.evaluate((s) => window.seisenda.stopAt(s), s);
const virtual = (page) => page.evaluate(() => window.seisenda.virtualSeconds());
const held = (page, code) => page.evaluate((c) => window.seisenda.keyHeld(c), code);
// Virtual and wall seconds, both read inside the page.
const clocks = (page) => page.evaluate(() => [window.seisenda.virtualSeconds(), performance.now() / 1000]);

// How many of the machine's picture's pixels differ from the native snapshot `name`.
function differingPixels(page, name) {
    return page.evaluate(async (url) => {
        const blob = await (await fetch(url)).blob();
        const bitmap = await createImageBitmap(blob, { colorSpaceConversion: 'none', premultiplyAlpha: 'none' });
        const c = new OffscreenCanvas(640, 400);
        const x = c.getContext('2d');
        x.drawImage(bitmap, 0, 0);
        const want = x.getImageData(0, 0, 640, 400).data;
        const got = window.seisenda.frame();
        let n = 0;
        for (let i = 0; i < want.length; i += 4)
            if (want[i] !== got[i] || want[i + 1] !== got[i + 1] || want[i + 2] !== got[i + 2]) ++n;
        return n;
    }, `/native/${name}`);
}

// The canvas against the machine's picture resampled by area to the canvas's size (each
// canvas pixel the average of the picture's pixels it covers, by share): the pixels off by
// more than rounding, the canvas's size, and how many device pixels a CSS pixel is on it.
// Nearest neighbour between whole multiples, or rows dropped when shrunk, miss by far more.
function canvasAgainstPicture(page) {
    return page.evaluate(() => {
        const canvas = document.getElementById('screen');
        const { w, h, data: got } = window.seisenda.canvasPixels();
        const src = window.seisenda.frame();
        const taps = (n, size) => {  // for each of `n` pixels: [source pixel, share] pairs
            const out = [];
            for (let d = 0; d < n; ++d) {
                const lo = d * size / n, hi = (d + 1) * size / n, t = [];
                for (let i = Math.floor(lo); i < Math.min(Math.ceil(hi), size); ++i)
                    t.push([i, (Math.min(hi, i + 1) - Math.max(lo, i)) * n / size]);
                out.push(t);
            }
            return out;
        };
        const cols = taps(w, 640), rows = taps(h, 400);
        let off = 0;
        for (let y = 0; y < h; ++y)
            for (let x = 0; x < w; ++x)
                for (let c = 0; c < 3; ++c) {
                    let v = 0;
                    for (const [sy, wy] of rows[y])
                        for (const [sx, wx] of cols[x]) v += wy * wx * src[(sy * 640 + sx) * 4 + c];
                    if (Math.abs(v - got[(y * w + x) * 4 + c]) > 3) { ++off; break; }
                }
        const box = canvas.getBoundingClientRect();
        return { off, w, h, cssW: box.width, cssH: box.height, dpr: window.devicePixelRatio };
    });
}

// The game's credit line: the title's two rows of text at the top of the screen, which stay
// through play.
const kCreditRows = 32;
// The notice shown, inside the viewport and clear of the credit line.
async function assertToastClearOfCredit(page, viewport) {
    const t = await page.locator('#toast').boundingBox();
    const c = await page.locator('#screen').boundingBox();
    assert.ok(t, 'no notice shown');
    assert.ok(t.y >= c.y + c.height * kCreditRows / 400 - 0.5,
        `the notice ${JSON.stringify(t)} is over the credit line of the picture ${JSON.stringify(c)}`);
    assert.ok(t.x >= 0 && t.y >= 0 && t.x + t.width <= viewport.width + 0.5 &&
        t.y + t.height <= viewport.height + 0.5, `the notice off the screen: ${JSON.stringify(t)}`);
}

async function shot(page, name) {
    if (shots) await page.screenshot({ path: path.join(shots, name) });
}

// Waits for the page to show what is looked for, however long a loaded machine takes: the
// test's own time-out is the bound.
async function waitUntil(page, what, arg = null) {
    await page.waitForFunction(what, arg, { timeout: 0 });
}

test('keys played in the page give the native run\'s screens, and the farewell ends the run', { timeout: 60000 }, async () => {
    const { page, context, errors } = await open('?epoch=0&mute=1');
    for (const [k, snap, , keys] of session) {
        const t = frameTime(k).seconds;
        const at = await stopAt(page, t);
        assert.ok(at >= t && at < t + 0.001, `stopped at ${at}, not just after ${t}`);
        if (snap) {
            assert.equal(await differingPixels(page, snap), 0, `pixels differing from ${snap}`);
            if (snap === 'title.png') {
                await shot(page, 'title.png');
                // The picture fills its place on a wide screen at a whole multiple.
                const c = await canvasAgainstPicture(page);
                assert.deepEqual([c.w, c.h, c.off], [1280, 800, 0]);
            }
            if (snap === 'play-right.png') await shot(page, 'play.png');
            if (snap === 'play.png') assert.ok(await held(page, KEY.RIGHT), '→ held at 3.5 s');
        }
        if (keys) await keys(page.keyboard);
    }
    await page.evaluate(() => window.seisenda.resume());
    // The program ends by itself at ESC; its last screen stays for a moment, then the run ends.
    const status = await page.evaluate(() => window.seisenda.ended());
    assert.equal(status, 0);
    await page.keyboard.up('Escape');
    const exit = fs.readFileSync(path.join(native, 'trace.jsonl'), 'utf8').trim().split('\n')
        .map((l) => JSON.parse(l)).find((e) => e.ev === 'exit');
    const end = await virtual(page);
    // The last screen stayed about two seconds of the machine's time after the exit.
    assert.ok(end > exit.t + 1.5 && end < exit.t + 2.5, `ended at ${end}, the program exited at ${exit.t}`);
    await shot(page, 'farewell.png');
    await page.waitForTimeout(200);
    assert.equal(await virtual(page), end, 'time went on after the end');
    assert.match(await page.textContent('#notice'), /Thank you for playing/);
    assert.ok(await page.isVisible('#again'), 'no way to play again');
    assert.deepEqual(errors, []);
    await context.close();
});

test('virtual time keeps to the wall clock', { timeout: 60000 }, async () => {
    const { page, context } = await open('?mute=1&pilot=1');
    await page.waitForTimeout(500);  // past the start
    const [v0, w0] = await clocks(page);
    await page.waitForTimeout(3000);
    const [v1, w1] = await clocks(page);
    const rate = (v1 - v0) / (w1 - w0);
    assert.ok(Math.abs(rate - 1) <= 0.05, `${rate.toFixed(3)} virtual seconds per wall second`);
    await context.close();
});

test('the still title takes a few of the page\'s turns a second, not one an animation frame', { timeout: 60000 }, async () => {
    const { page, context, errors } = await open('?mute=1&epoch=0');
    await stopAt(page, 1.0);  // the title is up; only its prompt blinks
    const count = () => page.evaluate(() => [window.seisenda.state.turns, window.seisenda.state.presents,
        performance.now() / 1000, window.seisenda.virtualSeconds()]);
    await page.evaluate(() => window.seisenda.resume());
    const [t0, p0, w0, v0] = await count();
    await page.waitForTimeout(3000);
    const [t1, p1, w1, v1] = await count();
    const seconds = w1 - w0;
    // The blink's turns, the loop's look every quarter second and the clock's next second.
    assert.ok((t1 - t0) / seconds <= 15, `${((t1 - t0) / seconds).toFixed(1)} turns a second on a still screen`);
    assert.ok((p1 - p0) / seconds <= 5, `${((p1 - p0) / seconds).toFixed(1)} presents a second`);
    assert.ok(Math.abs((v1 - v0) / seconds - 1) <= 0.1, 'virtual time kept to the wall clock meanwhile');
    // A key still shows at once: the still wait is cut short.
    await page.keyboard.down('Enter');
    await waitUntil(page, (c) => window.seisenda.keyHeld(c), KEY.RETURN);
    await page.keyboard.up('Enter');
    assert.deepEqual(errors, []);
    await context.close();
});

test('a hidden tab lets go of every key and lets no time pass, and plays on when shown', { timeout: 60000 }, async () => {
    const { page, context } = await open('?mute=1&epoch=0');
    await stopAt(page, 1.0);
    await page.keyboard.down('Enter');
    await stopAt(page, 1.5);
    await page.keyboard.up('Enter');
    await page.keyboard.down('ArrowLeft');
    await page.evaluate(() => window.seisenda.resume());
    await waitUntil(page, (c) => window.seisenda.keyHeld(c), KEY.LEFT);
    await page.waitForTimeout(150);  // past the shortest press, which the machine would keep
    const setHidden = (h) => page.evaluate((h) => {
        Object.defineProperty(document, 'visibilityState', { value: h ? 'hidden' : 'visible', configurable: true });
        document.dispatchEvent(new Event('visibilitychange'));
    }, h);
    await setHidden(true);
    assert.equal(await held(page, KEY.LEFT), false, '← still held in a hidden tab');
    const v0 = await virtual(page);
    await page.waitForTimeout(600);
    assert.equal(await virtual(page), v0, 'virtual time passed in a hidden tab');
    await setHidden(false);
    await page.waitForTimeout(400);
    const v1 = await virtual(page);
    // On again, from where it stopped: the hidden time is not caught up.
    assert.ok(v1 > v0 && v1 - v0 < 0.55, `${v1 - v0} s passed in 0.4 s after showing the tab`);
    // The key let go by the page stays up although the keyboard never sent its release.
    assert.equal(await held(page, KEY.LEFT), false);
    await context.close();
});

test('the touch buttons press the keys they show, several at once', { timeout: 60000 }, async () => {
    const { page, context } = await open('?mute=1&epoch=0', { hasTouch: true });
    assert.ok(await page.isVisible('#touch'), 'no touch buttons on a touch screen');
    const cdp = await context.newCDPSession(page);
    const centre = async (code) => {
        const box = await page.locator(`#touch button[data-code="${code}"]`).boundingBox();
        return { x: box.x + box.width / 2, y: box.y + box.height / 2 };
    };
    const touches = async (type, points) => cdp.send('Input.dispatchTouchEvent', { type, touchPoints: points });
    const finger = async (id, code) => ({ id, ...(await centre(code)) });
    const heldKeys = async () => {
        const out = [];
        for (const [name, code] of Object.entries(KEY)) if (await held(page, code)) out.push(name);
        return out.sort();
    };
    const settle = () => page.waitForTimeout(120);  // the next frame, past the shortest press

    // RETURN starts a game; then each button alone, and ← with SPACE together.
    await touches('touchStart', [await finger(1, 'Enter')]);
    await settle();
    assert.deepEqual(await heldKeys(), ['RETURN']);
    await touches('touchEnd', []);
    await settle();
    assert.deepEqual(await heldKeys(), []);
    for (const [code, name] of [['ArrowLeft', 'LEFT'], ['ArrowRight', 'RIGHT'], ['Space', 'SPACE']]) {
        await touches('touchStart', [await finger(1, code)]);
        await settle();
        assert.deepEqual(await heldKeys(), [name], code);
        await touches('touchEnd', []);
        await settle();
        assert.deepEqual(await heldKeys(), [], code);
    }
    const left = await finger(1, 'ArrowLeft'), space = await finger(2, 'Space');
    await touches('touchStart', [left]);
    await touches('touchStart', [left, space]);
    await settle();
    assert.deepEqual(await heldKeys(), ['LEFT', 'SPACE']);
    await touches('touchEnd', [left]);  // the first finger lifts
    await settle();
    assert.deepEqual(await heldKeys(), ['SPACE']);
    // A key held by a finger and the keyboard goes up with the last of them.
    await page.keyboard.down('Space');
    await touches('touchEnd', []);
    await settle();
    assert.deepEqual(await heldKeys(), ['SPACE']);
    await page.keyboard.up('Space');
    await settle();
    assert.deepEqual(await heldKeys(), []);

    // ESC is guarded: a tap never reaches the machine; held, it does after a moment and
    // leaves the game. A touch on the picture during the farewell then ends the run at once.
    await touches('touchStart', [await finger(1, 'Escape')]);
    await settle();
    assert.deepEqual(await heldKeys(), [], 'ESC pressed by a tap');
    await touches('touchEnd', []);
    await page.waitForTimeout(700);
    assert.deepEqual(await heldKeys(), [], 'ESC pressed after a tap');
    await touches('touchStart', [await finger(1, 'Escape')]);
    await page.waitForTimeout(300);
    assert.deepEqual(await heldKeys(), [], 'ESC pressed before its hold');
    await waitUntil(page, (c) => window.seisenda.keyHeld(c), KEY.ESC);
    await touches('touchEnd', []);
    await waitUntil(page, () => window.seisenda.state.presents > 0 &&
        document.getElementById('screen') && window.seisenda.virtualSeconds() > 0);
    const box = await page.locator('#screen').boundingBox();
    await page.waitForTimeout(300);
    await touches('touchStart', [{ id: 3, x: box.x + 20, y: box.y + 20 }]);
    await touches('touchEnd', []);
    const started = Date.now();
    assert.equal(await page.evaluate(() => window.seisenda.ended()), 0);
    assert.ok(Date.now() - started < 1500, 'the touch did not end the farewell');
    await context.close();
});

test('the beeper\'s notes reach the audio worklet, rendered by the shared synthesis', { timeout: 60000 }, async () => {
    const { page, context } = await open('?pilot=1&epoch=0');
    assert.equal(await page.evaluate(() => window.seisenda.state.soundBlocks), 0, 'sound before a key');
    await page.keyboard.press('ShiftLeft');  // browsers start sound only after a key or a touch
    // The pilot's first hits sound within seconds; a voice is a square wave at a quarter of
    // full scale, so the loudest sample of one or both lies in (0.2, 0.5].
    await page.waitForFunction(() => window.seisenda.state.soundPeak > 0.2, null, { timeout: 0 });
    // Blocks are handed over while something sounds (and a little after): more notes to come.
    await page.waitForFunction(() => window.seisenda.state.soundBlocks > 10, null, { timeout: 0 });
    const { soundBlocks, soundPeak } = await page.evaluate(() => window.seisenda.state);
    assert.ok(soundBlocks > 10 && soundPeak <= 0.5, `${soundBlocks} blocks, peak ${soundPeak}`);
    await context.close();
});

test('while nothing sounds the audio clock rests, and the next note wakes it at once', { timeout: 60000 }, async () => {
    // The still title with sound on: nothing sounds, so nothing of the audio runs.
    {
        const { page, context, errors } = await open('?epoch=0');
        await page.keyboard.press('ShiftLeft');  // sound starts with a key
        await page.waitForFunction(() => window.seisenda.audioState() === 'suspended' &&
            window.seisenda.state.soundRests > 0, null, { timeout: 0 });
        assert.deepEqual(errors, []);
        await context.close();
    }
    // Play: rests between the pilot's hits, and each hit wakes the clock with its note handed
    // over at once, ahead of the clock by no more than the stream's lead (50 ms).
    const { page, context, errors } = await open('?pilot=1&epoch=0');
    await page.keyboard.press('ShiftLeft');
    await page.waitForFunction(() => window.seisenda.state.soundRests > 0 &&
        window.seisenda.state.wakeLeadMs !== null, null, { timeout: 0 });
    const b0 = await page.evaluate(() => window.seisenda.state.soundBlocks);
    await page.waitForFunction((b) => window.seisenda.state.soundBlocks > b &&
        window.seisenda.state.soundPeak > 0.2, b0, { timeout: 0 });
    // Late by no more than two display frames (35 ms), the bound the window's notes keep: the
    // page's thread on a loaded machine can come to the block a little after the woken clock.
    const lead = await page.evaluate(() => window.seisenda.state.wakeLeadMs);
    assert.ok(lead >= -35 && lead <= 51, `the first block after a rest plays ${lead} ms ahead of the clock`);
    assert.deepEqual(errors, []);
    await context.close();
});

// A phone, touch emulated: [name, viewport, device pixels per CSS pixel].
const phones = [
    ['portrait', { width: 390, height: 844 }, 3],
    ['portrait', { width: 390, height: 844 }, 1],
    ['landscape', { width: 844, height: 390 }, 3],
    ['landscape', { width: 844, height: 390 }, 1],
];
for (const [orientation, viewport, dpr] of phones) {
    test(`on a ${viewport.width} x ${viewport.height} phone at ${dpr} device pixels per pixel the picture is large and sharp, the buttons ${orientation === 'portrait' ? 'below' : 'beside'} it`, { timeout: 60000 }, async () => {
        const { page, context, errors } = await open('?mute=1&epoch=0',
            { viewport, deviceScaleFactor: dpr, isMobile: true, hasTouch: true });
        await stopAt(page, 1.0);  // the title; RETURN starts a game
        await page.tap('#touch .return');
        await stopAt(page, 3.5);  // in play: text, lines, blocks, the ball and the paddle
        const c = await canvasAgainstPicture(page);
        // One canvas pixel a device pixel: the game draws at the picture's size, the browser
        // scales nothing.
        assert.ok(Math.abs(c.cssW * dpr - c.w) < 1 && Math.abs(c.cssH * dpr - c.h) < 1,
            `canvas ${c.w} x ${c.h} shown at ${c.cssW} x ${c.cssH} CSS pixels`);
        assert.equal(c.off, 0, `${c.off} pixels of the ${c.w} x ${c.h} canvas are not the picture by area`);
        const box = async (sel) => page.locator(sel).boundingBox();
        const canvas = await box('#screen');
        const buttons = {};
        for (const name of ['left', 'right', 'space', 'return', 'esc']) buttons[name] = await box(`#touch .${name}`);
        for (const [name, b] of Object.entries(buttons)) {
            assert.ok(b.x >= 0 && b.y >= 0 && b.x + b.width <= viewport.width + 0.5 &&
                b.y + b.height <= viewport.height + 0.5, `${name} off the screen: ${JSON.stringify(b)}`);
            const apart = b.y >= canvas.y + canvas.height - 0.5 || b.x >= canvas.x + canvas.width - 0.5 ||
                b.x + b.width <= canvas.x + 0.5;
            assert.ok(apart, `${name} over the picture`);
        }
        if (orientation === 'portrait') {
            assert.ok(Math.abs(canvas.width - viewport.width) <= 1, `picture ${canvas.width} wide`);
            assert.ok(canvas.y < 1, `${canvas.y} px above the picture`);
        } else {
            assert.ok(canvas.height >= 0.75 * viewport.height, `picture ${canvas.height} high`);
            for (const name of ['left', 'right', 'esc'])
                assert.ok(buttons[name].x + buttons[name].width <= canvas.x + 0.5, `${name} not left of the picture`);
            for (const name of ['space', 'return'])
                assert.ok(buttons[name].x >= canvas.x + canvas.width - 0.5, `${name} not right of the picture`);
        }
        // The bar's buttons (pause, sound, the states...) cover none of the keys.
        const overlap = (a, b) => a.x < b.x + b.width - 0.5 && b.x < a.x + a.width - 0.5 &&
            a.y < b.y + b.height - 0.5 && b.y < a.y + a.height - 0.5;
        for (const bar of await page.locator('#bar button').all()) {
            const b = await bar.boundingBox();
            const id = await bar.getAttribute('id');
            for (const [name, key] of Object.entries(buttons))
                assert.ok(!overlap(b, key), `#${id} over ${name}: ${JSON.stringify(b)}`);
            assert.ok(b.y + b.height <= viewport.height + 0.5 && b.x + b.width <= viewport.width + 0.5,
                `#${id} off the screen`);
        }
        // Sized by use: ← and → the widest of all; ESC the smallest and far from RETURN.
        const area = (b) => b.width * b.height;
        for (const name of ['space', 'return', 'esc'])
            for (const arrow of ['left', 'right'])
                assert.ok(area(buttons[arrow]) > area(buttons[name]), `${arrow} smaller than ${name}`);
        for (const name of ['left', 'right', 'space', 'return'])
            assert.ok(area(buttons.esc) < area(buttons[name]), `ESC larger than ${name}`);
        const centre = (b) => [b.x + b.width / 2, b.y + b.height / 2];
        const [ex, ey] = centre(buttons.esc), [rx, ry] = centre(buttons.return);
        assert.ok(Math.hypot(ex - rx, ey - ry) > 0.4 * Math.min(viewport.width, viewport.height),
            'ESC next to RETURN');
        await page.tap('#save');
        await waitUntil(page, () => /Saved/.test(document.getElementById('toast').textContent));
        await assertToastClearOfCredit(page, viewport);
        await shot(page, `phone-${orientation}-${dpr}x.png`);
        assert.deepEqual(errors, []);
        await context.close();
    });
}

test('after the farewell "play again" starts a new machine, from its first moment', { timeout: 60000 }, async () => {
    const { page, context, errors } = await open('?epoch=0&mute=1');
    await stopAt(page, frameTime(60).seconds);
    assert.equal(await differingPixels(page, 'title.png'), 0);
    await page.keyboard.down('Escape');  // ESC on the title leaves
    await page.evaluate(() => window.seisenda.resume());
    await page.keyboard.up('Escape');
    await page.mouse.click(640, 300);  // a click on the farewell ends it at once
    assert.equal(await page.evaluate(() => window.seisenda.ended()), 0);
    await page.click('#again');
    await waitUntil(page, () => window.seisenda.state.phase === 'running' && window.seisenda.state.runs === 2);
    const v = await virtual(page);
    assert.ok(v < 1, `the new machine started at ${v} s`);
    // The same title at the same moment: the new run starts as the first did, none of the
    // program's state carried over.
    await stopAt(page, frameTime(60).seconds);
    assert.equal(await differingPixels(page, 'title.png'), 0);
    assert.ok(await page.isHidden('#notice'), 'the farewell still shown');
    // It plays, and ends, as the first did.
    await page.keyboard.down('Escape');
    await page.evaluate(() => window.seisenda.resume());
    await page.keyboard.up('Escape');
    assert.equal(await page.evaluate(() => window.seisenda.ended()), 0);
    assert.deepEqual(errors, []);
    await context.close();
});

test('pause stops the machine\'s time until it is lifted, and mute stops the sound', { timeout: 60000 }, async () => {
    const { page, context, errors } = await open('?pilot=1&epoch=0');
    await page.keyboard.press('ShiftLeft');  // sound starts with a key
    await page.waitForFunction(() => window.seisenda.state.soundBlocks > 10, null, { timeout: 0 });
    const blocks = () => page.evaluate(() => window.seisenda.state.soundBlocks);

    for (const how of ['button', 'F9']) {
        const toggle = () => (how === 'button' ? page.click('#pause') : page.keyboard.press('F9'));
        await toggle();
        assert.match(await page.textContent('#notice'), /Paused/, how);
        const [v0, w0] = await clocks(page);
        await page.waitForTimeout(400);
        assert.equal(await virtual(page), v0, `time passed while paused by ${how}`);
        await toggle();
        // Played on from where it stood: the paused 0.4 s are not made up for, however late a
        // loaded machine takes the toggle (both clocks read inside the page).
        await waitUntil(page, (v) => window.seisenda.virtualSeconds() > v + 0.1, v0);
        const [v1, w1] = await clocks(page);
        assert.ok(v1 - v0 <= w1 - w0 - 0.4 + 0.05,
            `${(v1 - v0).toFixed(3)} s of play in ${(w1 - w0).toFixed(3)} s with 0.4 s paused (${how})`);
        assert.ok(await page.isHidden('#notice'), how);
    }

    await page.click('#mute');
    await page.waitForTimeout(100);
    const b0 = await blocks();
    await page.waitForTimeout(500);
    assert.equal(await blocks(), b0, 'sound rendered while muted');
    // Sound again: the audio clock rests between the pilot's notes, so the blocks grow at the
    // next note, however long that takes on a loaded machine.
    await page.keyboard.press('F10');
    await waitUntil(page, (b) => window.seisenda.state.soundBlocks > b + 5, b0);
    assert.deepEqual(errors, []);
    await context.close();
});

test('the page installs and, after the first visit, plays with no network', { timeout: 60000 }, async () => {
    const own = serve();  // a server of its own, to be shut down
    const at = await listen(own);
    const { page, context, errors } = await open('?mute=1', {}, at);
    // What a browser needs to install it: a manifest with icons, and the icons themselves.
    const manifest = await page.evaluate(async () => {
        const link = document.querySelector('link[rel=manifest]');
        const m = await (await fetch(link.href)).json();
        const icons = [];
        for (const i of m.icons) {
            const r = await fetch(new URL(i.src, link.href));
            const bitmap = await createImageBitmap(await r.blob());
            icons.push([i.sizes, `${bitmap.width}x${bitmap.height}`, r.headers.get('content-type')]);
        }
        const favicon = await fetch('/favicon.ico');
        return { start: m.start_url, display: m.display, icons, favicon: favicon.status };
    });
    assert.equal(manifest.favicon, 200);
    assert.deepEqual(manifest.icons, [['192x192', '192x192', 'image/png'], ['512x512', '512x512', 'image/png']]);
    assert.equal(manifest.display, 'fullscreen');
    // The service worker has kept the page and took it over.
    await page.evaluate(() => navigator.serviceWorker.ready);
    await page.waitForFunction(() => navigator.serviceWorker.controller !== null);
    // No network at all: the server is gone and the browser is offline.
    await new Promise((resolve) => own.close(resolve));
    own.closeAllConnections();
    await context.setOffline(true);
    await page.reload();
    await page.waitForFunction(() => window.seisenda && window.seisenda.state.phase === 'running' &&
        window.seisenda.state.presents > 0, null, { timeout: 0 });
    const v0 = await virtual(page);
    await page.waitForTimeout(500);
    assert.ok(await virtual(page) > v0, 'the page offline does not run');
    assert.deepEqual(errors, []);
    await context.close();
});

test('a new build reaches the page whole on the visit after it is served, never mixed with the old', { timeout: 60000 }, async () => {
    const changed = {};
    const own = serve(changed);
    const at = await listen(own);
    const { page, context, errors } = await open('?mute=1', {}, at);
    await page.evaluate(() => navigator.serviceWorker.ready);
    await page.waitForFunction(() => navigator.serviceWorker.controller !== null);
    const build = () => page.evaluate(() => window.seisendaBuild || 'first');
    // The next build: another page script, and so a service worker of another name.
    const sw = fs.readFileSync(path.join(site, 'sw.js'), 'utf8');
    assert.match(sw, /const CACHE = 'seisenda-[0-9a-f]{16}';/);
    changed['/sw.js'] = sw.replace(/seisenda-[0-9a-f]{16}/, 'seisenda-next');
    changed['/page.js'] = fs.readFileSync(path.join(site, 'page.js'), 'utf8') + "\nwindow.seisendaBuild = 'next';\n";
    await page.reload();
    assert.equal(await build(), 'first', 'the kept build gave way before the new one was kept whole');
    // The new worker keeps the new build, takes over and drops the old build's cache.
    const cacheNames = () => page.evaluate(async () => (await caches.keys()).join());
    for (const until = Date.now() + 15000; await cacheNames() !== 'seisenda-next';) {
        assert.ok(Date.now() < until, `caches: ${await cacheNames()}`);
        await page.waitForTimeout(50);
    }
    await page.reload();
    await page.waitForFunction(() => window.seisenda && window.seisenda.state.presents > 0);
    assert.equal(await build(), 'next');
    assert.deepEqual(errors, []);
    await context.close();
    own.close();
});

// ---- save states: the slot, a downloaded file, a file opened

// A digest of the machine's picture, taken inside the page.
const pictureDigest = (page) => page.evaluate(() => {
    let h = 2166136261;
    for (const v of window.seisenda.frame()) h = Math.imul(h ^ v, 16777619) >>> 0;
    return h;
});
const toastText = (page) => page.textContent('#toast');
// The page stopped again after a load, by the new instance at the state's moment.
const loadedAt = (page, runs) => page.waitForFunction((runs) => window.seisenda.state.runs === runs &&
    window.seisenda.state.phase === 'stopped', runs, { timeout: 0 })
    .then(() => page.evaluate(() => window.seisenda.state.stoppedAt));
// The same when the running instance took the state back in place: it stops again at a
// moment before the one it was stopped at.
const loadedInPlaceAt = (page, before) => page.waitForFunction((before) =>
    window.seisenda.state.phase === 'stopped' && window.seisenda.state.stoppedAt < before, before,
{ timeout: 0 }).then(() => page.evaluate(() => window.seisenda.state.stoppedAt));

// Plays from the title into a game with → held, and stops at frame 150 there.
async function intoPlay(page) {
    await stopAt(page, frameTime(60).seconds);
    await page.keyboard.down('Enter');
    await stopAt(page, frameTime(72).seconds);
    await page.keyboard.up('Enter');
    await stopAt(page, frameTime(120).seconds);
    await page.keyboard.down('ArrowRight');
    return stopAt(page, frameTime(150).seconds);
}

test('a state saved to the slot and loaded, after playing on and after a reload, is the saved moment again with no key held (in place in the visit that saved it)', { timeout: 90000 }, async () => {
    const { page, context, errors } = await open('?epoch=0&mute=1');
    const saved = await intoPlay(page);
    const picture = await pictureDigest(page);
    await page.click('#save');
    await waitUntil(page, () => /Saved/.test(document.getElementById('toast').textContent));
    await assertToastClearOfCredit(page, { width: 1280, height: 900 });
    assert.ok(await held(page, KEY.RIGHT), '→ not held when saved');
    // Played on: the paddle has moved.
    await page.evaluate(() => window.seisenda.resume());
    const later = await stopAt(page, frameTime(210).seconds);
    assert.notEqual(await pictureDigest(page), picture, 'nothing changed after the save');
    await page.keyboard.up('ArrowRight');
    await page.click('#load');
    // The visit that saved it takes it back in place: the same instance, nothing replayed.
    const at = await loadedInPlaceAt(page, later);
    assert.equal(await page.evaluate(() => window.seisenda.state.runs), 1, 'a new instance took the slot');
    // The new run's first frame ends at the first service boundary after the moment.
    const atMoment = (at) => assert.ok(at >= saved && at < saved + 0.001, `loaded at ${at} s, saved at ${saved} s`);
    atMoment(at);
    assert.equal(await pictureDigest(page), picture, 'the loaded picture is not the saved one');
    assert.equal(await held(page, KEY.RIGHT), false, '→ still held after the load');
    assert.match(await toastText(page), /Loaded the slot/);
    // It plays on from there, and answers keys.
    await page.keyboard.down('ArrowLeft');
    await stopAt(page, saved + 0.5);
    assert.ok(await held(page, KEY.LEFT), '← not taken after the load');
    await page.keyboard.up('ArrowLeft');

    // The slot outlasts the page: a new visit takes it up by F4.
    await page.reload();
    await page.waitForFunction(() => window.seisenda && window.seisenda.state.phase === 'running' &&
        window.seisenda.state.presents > 0);
    await stopAt(page, 0.5);
    await page.keyboard.press('F4');
    atMoment(await loadedAt(page, 2));
    assert.equal(await pictureDigest(page), picture, 'the slot loaded in a new visit is not the saved moment');
    assert.deepEqual(errors, []);
    await context.close();
});

test('a downloaded state file opened in another visit, on a machine of another epoch, is the saved moment again', { timeout: 90000 }, async () => {
    const { page, context, errors } = await open('?epoch=0&mute=1', { acceptDownloads: true });
    const saved = await intoPlay(page);
    const picture = await pictureDigest(page);
    const [download] = await Promise.all([page.waitForEvent('download'), page.click('#download')]);
    assert.match(download.suggestedFilename(), /^seisenda-\d{8}-\d{6}\.state$/);
    const file = path.join(native, 'downloaded.state');
    await download.saveAs(file);
    const state = readState(fs.readFileSync(file));
    assert.equal(state.length, fs.statSync(file).size, 'the file is not one whole state');
    assert.ok(state.sections.some((s) => s.name === 'record'), 'the file holds no record');
    await context.close();

    // Another visit, whose address gives another epoch: the state's machine is the one it
    // was made on. The file comes in through the file input, and then dropped on the page.
    const other = await open('?epoch=86400&mute=1');
    await stopAt(other.page, 1.0);
    await other.page.setInputFiles('#open-file', file);
    const atMoment = (at) => assert.ok(at >= saved && at < saved + 0.001, `loaded at ${at} s, saved at ${saved} s`);
    atMoment(await loadedAt(other.page, 2));
    assert.equal(await pictureDigest(other.page), picture, 'the opened file is not the saved moment');
    await other.page.evaluate(() => window.seisenda.resume());
    await stopAt(other.page, saved + 1);
    const drop = await other.page.evaluateHandle((bytes) => {
        const t = new DataTransfer();
        t.items.add(new File([new Uint8Array(bytes)], 'dropped.state'));
        return t;
    }, [...fs.readFileSync(file)]);
    await other.page.dispatchEvent('#screen', 'drop', { dataTransfer: drop });
    atMoment(await loadedAt(other.page, 3));
    assert.equal(await pictureDigest(other.page), picture, 'the dropped file is not the saved moment');
    assert.deepEqual([...errors, ...other.errors], []);
    await other.context.close();
});

// A state's layout (src/host/states/state_sections.h): the magic, then u32 behaviour,
// u32 sections, u64 length; each section a zero-padded 8-byte name, u32 version, u32 0,
// u64 bytes, then its bytes padded to 8; last the CRC-32 of all before it and a u32 0.
const kStateMagic = 'seisenda state\nformat 2\n';
function readState(bytes) {
    const b = Buffer.from(bytes);
    assert.equal(b.toString('latin1', 0, kStateMagic.length), kStateMagic, 'not a state of this layout');
    let at = kStateMagic.length;
    const behaviour = b.readUInt32LE(at), count = b.readUInt32LE(at + 4);
    const length = Number(b.readBigUInt64LE(at + 8));
    assert.equal(b.readUInt32LE(length - 8), crc32(b.subarray(0, length - 8)), 'the checksum');
    at += 16;
    const sections = [];
    for (let i = 0; i < count; ++i) {
        const name = b.toString('latin1', at, at + 8).replace(/\0+$/, '');
        const version = b.readUInt32LE(at + 8), n = Number(b.readBigUInt64LE(at + 16));
        sections.push({ name, version, bytes: b.subarray(at + 24, at + 24 + n) });
        at += 24 + Math.ceil(n / 8) * 8;
    }
    assert.equal(at, length - 8, 'the section table');
    return { behaviour, length, sections };
}
function writeState({ behaviour, sections }) {
    const parts = [Buffer.from(kStateMagic, 'latin1'), Buffer.alloc(16)];
    for (const s of sections) {
        const head = Buffer.alloc(24);
        head.write(s.name, 0, 'latin1');
        head.writeUInt32LE(s.version, 8);
        head.writeBigUInt64LE(BigInt(s.bytes.length), 16);
        parts.push(head, s.bytes, Buffer.alloc((8 - s.bytes.length % 8) % 8));
    }
    const body = Buffer.concat(parts);
    body.writeUInt32LE(behaviour, kStateMagic.length);
    body.writeUInt32LE(sections.length, kStateMagic.length + 4);
    body.writeBigUInt64LE(BigInt(body.length + 8), kStateMagic.length + 8);
    const tail = Buffer.alloc(8);
    tail.writeUInt32LE(crc32(body), 0);
    return Buffer.concat([body, tail]);
}
// The record section's fields: i64 time, u8 pilot, u8 kept count and the kept keys, u64 the
// recording's bytes and the recording, u8 the version's bytes and the version.
function recordWith(record, recording) {
    const kept = record[9];
    const at = 10 + kept;
    const n = Number(record.readBigUInt64LE(at));
    const size = Buffer.alloc(8);
    size.writeBigUInt64LE(BigInt(recording.length));
    return Buffer.concat([record.subarray(0, at), size, recording, record.subarray(at + 8 + n)]);
}

// RetroArch's file of the libretro core's state holding `text`: the core's block (a stand-in
// of its own fields, then the text in a room padded with zeros) in RetroArch's container, and
// that container compressed in zlib chunks (src/host/states/retroarch_state.h).
function retroArchFiles(text) {
    const core = Buffer.concat([Buffer.from('sssetra1'), Buffer.alloc(600, 0x5a), text,
        Buffer.alloc(4096 - text.length % 4096)]);
    const block = (tag, b) => {
        const head = Buffer.alloc(8);
        head.write(tag, 0, 'latin1');
        head.writeUInt32LE(b.length, 4);
        return Buffer.concat([head, b, Buffer.alloc((8 - b.length % 8) % 8)]);
    };
    const plain = Buffer.concat([Buffer.from('RASTATE\x01', 'latin1'), block('MEM ', core), block('END ', Buffer.alloc(0))]);
    const chunk = 65536;
    const head = Buffer.alloc(20);
    head.write('#RZIPv\x01#', 0, 'latin1');
    head.writeUInt32LE(chunk, 8);
    head.writeBigUInt64LE(BigInt(plain.length), 12);
    const parts = [head];
    for (let at = 0; at < plain.length; at += chunk) {
        const z = zlib.deflateSync(plain.subarray(at, at + chunk));
        const n = Buffer.alloc(4);
        n.writeUInt32LE(z.length, 0);
        parts.push(n, z);
    }
    return { plain, compressed: Buffer.concat(parts) };
}

test('a RetroArch state of the core, compressed or not, opened on the page is the moment it holds', { timeout: 90000 }, async () => {
    const { page, context, errors } = await open('?epoch=0&mute=1');
    const saved = await intoPlay(page);
    const picture = await pictureDigest(page);
    const files = retroArchFiles(Buffer.from(await page.evaluate(() => [...window.seisenda.saveState()])));
    assert.ok(files.compressed.length < files.plain.length / 4, 'not compressed');
    let runs = 1;
    for (const [name, buffer] of [['retroarch.state', files.compressed], ['plain.state', files.plain]]) {
        await page.evaluate(() => window.seisenda.resume());
        await stopAt(page, saved + runs);
        await page.setInputFiles('#open-file', { name, mimeType: 'application/octet-stream', buffer });
        const at = await loadedAt(page, ++runs);
        assert.ok(at >= saved && at < saved + 0.001, `${name}: loaded at ${at} s, saved at ${saved} s`);
        assert.equal(await pictureDigest(page), picture, `${name} is not the saved moment`);
    }
    // A compressed file whose chunk is damaged is refused, and the game stays as it is.
    const damaged = Buffer.from(files.compressed);
    damaged[30] ^= 0x55;
    await page.setInputFiles('#open-file', { name: 'damaged.state', mimeType: 'application/octet-stream', buffer: damaged });
    await waitUntil(page, () => /Cannot load damaged.state/.test(document.getElementById('toast').textContent));
    assert.match(await toastText(page), /damaged chunk/);
    assert.deepEqual(errors, []);
    await context.close();
});

test('a state that cannot be used is refused with a notice, and the game goes on untouched', { timeout: 120000 }, async () => {
    const { page, context, errors } = await open('?epoch=0&mute=1');
    await intoPlay(page);
    const good = await page.evaluate(() => [...window.seisenda.saveState()]);
    const state = readState(good);
    const record = state.sections.find((s) => s.name === 'record');
    // A recording whose game ends (ESC on the title) before the state's moment: refused only
    // once the new instance has replayed it.
    const at = 10 + record.bytes[9];
    const recording = record.bytes.toString('latin1', at + 8, at + 8 + Number(record.bytes.readBigUInt64LE(at)));
    const lines = recording.split('\n');
    const early = [...lines.filter((l) => l.startsWith('#') || /^[a-z]/.test(l)),
        '0.500000000 down ESC', '0.600000000 up ESC', ''].join('\n');
    const ended = writeState({ ...state, sections: state.sections.map((s) => s === record
        ? { ...s, bytes: recordWith(s.bytes, Buffer.from(early, 'latin1')) } : s) });
    const header = Buffer.from(good);
    header.writeBigUInt64LE(20n, kStateMagic.length + 8);
    const flipped = Buffer.from(good);
    flipped[kStateMagic.length + 40] ^= 0x55;
    const big = path.join(native, 'big.state');
    fs.writeFileSync(big, 'seisenda state\n');
    fs.truncateSync(big, 257 * 1024 * 1024);  // sparse: nothing is written
    const cases = [
        ['cut.state', Buffer.from(good.slice(0, good.length - 7)), /cut short/],
        ['header.state', header, /damaged header/],
        ['flipped.state', flipped, /checksum does not match/],
        ['other-build.state', writeState({ ...state, behaviour: state.behaviour + 8 }), /behaves otherwise/],
        ['picture.png', fs.readFileSync(path.join(native, 'title.png')), /not a seisenda state/],
        ['big.state', big, /larger than any state \(256 MiB\)/],
        ['ended.state', ended, /does not reach its moment/],
        // A libretro core's state whose recording was past its room: the run's sections and
        // the core's own, no record.
        ['core.state', writeState({ ...state, sections: [{ name: 'core', version: 2, bytes: Buffer.alloc(16) },
            ...state.sections.filter((s) => s !== record)] }), /libretro core's state whose recording was past its room/],
    ];
    const before = { v: await virtual(page), picture: await pictureDigest(page) };
    for (const [name, contents, why] of cases) {
        const files = typeof contents === 'string' ? contents : { name, mimeType: 'application/octet-stream', buffer: contents };
        await page.setInputFiles('#open-file', files);
        await waitUntil(page, (n) => new RegExp(`Cannot load ${n}`).test(document.getElementById('toast').textContent), name);
        assert.match(await toastText(page), why, name);
        const s = await page.evaluate(() => ({ ...window.seisenda.state }));
        assert.deepEqual([s.phase, s.runs], ['stopped', 1], name);
        assert.equal(await virtual(page), before.v, `${name}: virtual time moved`);
        assert.equal(await pictureDigest(page), before.picture, `${name}: the picture changed`);
        assert.ok(await page.isHidden('#notice'), `${name}: the notice stays up`);
    }
    // The game goes on: time passes and keys reach it.
    await page.evaluate(() => window.seisenda.resume());
    await page.keyboard.up('ArrowRight');
    await page.keyboard.down('ArrowLeft');
    await stopAt(page, before.v + 0.5);
    assert.ok(await held(page, KEY.LEFT), 'the game no longer takes keys');
    assert.deepEqual(errors, []);
    await context.close();
});

test('holding the rewind key goes back frame by frame through the pictures played, and the game plays on from there', { timeout: 90000 }, async () => {
    const { page, context, errors } = await open('?epoch=0&mute=1');
    assert.ok(await page.isVisible('#rewind'), 'no rewind button');
    // Forward: the pictures at three frames of play, → held from frame 120 on.
    const forward = [[await intoPlay(page), await pictureDigest(page)]];
    for (const k of [180, 210]) forward.push([await stopAt(page, frameTime(k).seconds), await pictureDigest(page)]);
    assert.equal(new Set(forward.map(([, d]) => d)).size, 3, 'the three pictures are not three');
    await page.keyboard.up('ArrowRight');
    // Back: a stop comes at the first frame at or before its time, each the picture played there.
    await page.keyboard.down('Backquote');
    for (const [at, digest] of [forward[1], forward[0]]) {
        const back = await stopAt(page, at + 1e-7);
        assert.equal(back, at, `stopped going back at ${back} s, not at ${at} s`);
        assert.equal(await pictureDigest(page), digest, `the picture at ${at} s going back`);
        assert.equal(await toastText(page), 'Rewinding — let go of ` to play on from here');
        assert.ok(await page.isVisible('#toast'), 'nothing says that the game is rewinding');
    }
    assert.equal(await held(page, KEY.RIGHT), true, '→ not held at the moment gone back to');
    await page.keyboard.up('Backquote');
    assert.equal(await toastText(page), 'Playing on from here');
    // Let go: no key held (those of that moment are not the player's now), and the game plays
    // on from there, taking keys.
    await page.keyboard.down('ArrowLeft');
    const t = frameTime(180).seconds;
    const on = await stopAt(page, t);
    assert.ok(on >= t && on < t + 0.001, `played on to ${on} s, not just after ${t} s`);
    assert.ok(await held(page, KEY.LEFT), '← not taken after the rewind');
    assert.equal(await held(page, KEY.RIGHT), false, '→ still held after the rewind');
    await page.keyboard.up('ArrowLeft');
    assert.deepEqual(errors, []);
    await context.close();
});

test('a finger held on the rewind button goes back while it is held, and the game plays on when it lifts', { timeout: 60000 }, async () => {
    const { page, context, errors } = await open('?mute=1&epoch=0', { hasTouch: true });
    const cdp = await context.newCDPSession(page);
    const box = await page.locator('#rewind').boundingBox();
    const finger = { id: 1, x: box.x + box.width / 2, y: box.y + box.height / 2 };
    await stopAt(page, 2.0);
    await page.evaluate(() => window.seisenda.resume());
    await cdp.send('Input.dispatchTouchEvent', { type: 'touchStart', touchPoints: [finger] });
    await waitUntil(page, () => document.getElementById('toast').textContent ===
        'Rewinding — let go of ⏪ to play on from here');
    const v0 = await virtual(page);
    await page.waitForTimeout(500);
    const v1 = await virtual(page);
    assert.ok(v1 < v0 - 0.2, `went from ${v0} s to ${v1} s while the rewind button was held`);
    await cdp.send('Input.dispatchTouchEvent', { type: 'touchEnd', touchPoints: [] });
    await page.waitForTimeout(300);
    assert.ok(await virtual(page) > v1, 'the game did not play on after the rewind');
    assert.deepEqual(errors, []);
    await context.close();
});
