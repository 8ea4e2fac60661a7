// The page in a real Chromium (Debian's /usr/bin/chromium, headless, through playwright-core):
// real DOM key and touch events, the canvas compared pixel for pixel with the native headless
// run's snapshots at the same virtual times, real-time pacing, pausing in a hidden tab, and
// the farewell ending the run.
//
//   SEISENDA_SITE=build-web/site SEISENDA_BINARY=build/seisenda node --test tests/web/
//
// SEISENDA_SHOTS names a folder for screenshots of the title, play and the farewell.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { chromium } from 'playwright-core';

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
    '.css': 'text/css', '.png': 'image/png' };

before(async () => {
    assert.ok(fs.existsSync(path.join(site, 'game.wasm')), `no page built in ${site}`);
    assert.ok(fs.existsSync(binary), `no native build at ${binary}`);
    native = fs.mkdtempSync(path.join(os.tmpdir(), 'seisenda-page-'));
    fs.writeFileSync(path.join(native, 'script.txt'), script);
    // The native run ends with the program's own 0 after ESC, before the script's quit.
    execFileSync(binary, ['--headless', '--script', 'script.txt', '--trace', 'trace.jsonl'],
        { cwd: native, stdio: 'inherit' });

    // The site at /, the native snapshots at /native/.
    server = http.createServer((req, res) => {
        const url = decodeURIComponent(new URL(req.url, 'http://x').pathname);
        let file = url.startsWith('/native/') ? path.join(native, url.slice(8)) : path.join(site, url);
        if (file.endsWith('/')) file += 'index.html';
        fs.readFile(file, (err, data) => {
            if (err) { res.writeHead(404); res.end(); return; }
            res.writeHead(200, { 'content-type': types[path.extname(file)] || 'application/octet-stream',
                'cache-control': 'no-store' });
            res.end(data);
        });
    });
    await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
    origin = `http://127.0.0.1:${server.address().port}`;
    browser = await chromium.launch({ executablePath: chromiumPath,
        args: ['--autoplay-policy=no-user-gesture-required'] });
    if (shots) fs.mkdirSync(shots, { recursive: true });
});

after(async () => {
    if (browser) await browser.close();
    if (server) server.close();
    if (native) fs.rmSync(native, { recursive: true, force: true });
});

async function open(query, contextOptions = {}) {
    const context = await browser.newContext({ viewport: { width: 1280, height: 900 }, ...contextOptions });
    const page = await context.newPage();
    const errors = [];
    page.on('pageerror', (e) => errors.push(String(e)));
    await page.goto(`${origin}/${query}`);
    await page.waitForFunction(() => window.seisenda && window.seisenda.state.phase === 'running' &&
        window.seisenda.state.presents > 0);
    return { page, context, errors };
}

const stopAt = (page, s) => page.evaluate((s) => window.seisenda.stopAt(s), s);
const virtual = (page) => page.evaluate(() => window.seisenda.virtualSeconds());
const held = (page, code) => page.evaluate((c) => window.seisenda.keyHeld(c), code);
// Virtual and wall seconds, both read inside the page.
const clocks = (page) => page.evaluate(() => [window.seisenda.virtualSeconds(), performance.now() / 1000]);

// How many of the canvas's pixels differ from the native snapshot `name`.
function differingPixels(page, name) {
    return page.evaluate(async (url) => {
        const blob = await (await fetch(url)).blob();
        const bitmap = await createImageBitmap(blob, { colorSpaceConversion: 'none', premultiplyAlpha: 'none' });
        const c = new OffscreenCanvas(640, 400);
        const x = c.getContext('2d');
        x.drawImage(bitmap, 0, 0);
        const want = x.getImageData(0, 0, 640, 400).data;
        const got = document.getElementById('screen').getContext('2d').getImageData(0, 0, 640, 400).data;
        let n = 0;
        for (let i = 0; i < want.length; i += 4)
            if (want[i] !== got[i] || want[i + 1] !== got[i + 1] || want[i + 2] !== got[i + 2]) ++n;
        return n;
    }, `/native/${name}`);
}

async function shot(page, name) {
    if (shots) await page.screenshot({ path: path.join(shots, name) });
}

async function waitUntil(page, what, arg = null) {
    await page.waitForFunction(what, arg, { timeout: 5000 });
}

test('keys played in the page give the native run\'s screens, and the farewell ends the run', { timeout: 60000 }, async () => {
    const { page, context, errors } = await open('?epoch=0&mute=1');
    for (const [k, snap, , keys] of session) {
        const t = frameTime(k).seconds;
        const at = await stopAt(page, t);
        assert.ok(at >= t && at < t + 0.001, `stopped at ${at}, not just after ${t}`);
        if (snap) {
            assert.equal(await differingPixels(page, snap), 0, `pixels differing from ${snap}`);
            if (snap === 'title.png') await shot(page, 'title.png');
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

    // ESC leaves the game; a touch on the picture during the farewell ends the run at once.
    await touches('touchStart', [await finger(1, 'Escape')]);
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
    await page.waitForFunction(() => window.seisenda.state.soundPeak > 0.2, null, { timeout: 20000 });
    const { soundBlocks, soundPeak } = await page.evaluate(() => window.seisenda.state);
    assert.ok(soundBlocks > 10 && soundPeak <= 0.5, `${soundBlocks} blocks, peak ${soundPeak}`);
    await context.close();
});
