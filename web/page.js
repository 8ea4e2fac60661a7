// The page around the game (game.js + game.wasm): the canvas and its scaling, keys by
// physical position, the touch buttons, sound through an audio worklet, screenshots, pausing
// when the page is hidden or loses the focus, and a small API for tests (window.seisenda).
// The game itself pauses at the end of each of its frames and waits for nextFrame() here.
'use strict';

(function () {
    const W = 640, H = 400;
    const canvas = document.getElementById('screen');
    const picture = document.getElementById('picture');
    const notice = document.getElementById('notice');
    const touch = document.getElementById('touch');
    const ctx = canvas.getContext('2d', { alpha: false });
    const image = ctx.createImageData(W, H);
    const params = new URLSearchParams(location.search);
    const muted = ['1', 'true', 'yes', ''].includes(params.get('mute'));

    // ---- the state tests look at
    const state = {
        phase: 'loading',     // loading, running, stopped, ended
        status: null,         // the run's exit status once ended
        message: '',
        firstFrameMs: null,   // performance.now() of the first picture (ms after navigation)
        presents: 0,
        soundBlocks: 0,       // sample blocks handed to the audio worklet, and their loudest
        soundPeak: 0,
        stoppedAt: null,      // virtual seconds of a test's stop
    };
    let ready = false;
    let game = null;      // the game's exports once it is loaded
    let codeBuffer = 0;   // where a KeyboardEvent.code is passed to the game
    // The game's exports are called directly: they run while the game is paused in
    // Asyncify, where ccall would take them for a second async operation.
    function key(code, down) {
        Module.stringToUTF8(code, codeBuffer, 32);
        const mapped = game._seisenda_key(codeBuffer, down) !== 0;
        wake();
        return mapped;
    }

    // ---- pausing: a hidden tab or a page without the focus lets no virtual time pass
    let hidden = document.visibilityState === 'hidden';
    let blurred = false;
    let stopped = false;
    let rafPending = false;
    const paused = () => hidden || blurred;

    function showNotice(text) {
        notice.textContent = text;
        notice.hidden = !text;
    }
    function updateNotice() {
        if (state.phase === 'ended') return;
        showNotice(paused() && ready ? 'paused\nclick to play on' : '');
    }

    // The game's waits for the wall clock: by animation frames, or on a still screen by a
    // timeout that input cuts short. Nothing is waited for while the page is away.
    const frameSlackMs = 2;  // an animation frame this close before the time is taken
    let waiter = null;       // { until, wake, resolve }
    let stillTimer = null;
    function finish(value) {
        const w = waiter;
        waiter = null;
        if (stillTimer !== null) { clearTimeout(stillTimer); stillTimer = null; }
        w.resolve(value);
    }
    function arm() {
        if (!waiter || paused() || stopped) return;
        if (waiter.wake) {
            if (stillTimer === null)
                stillTimer = setTimeout(() => {
                    stillTimer = null;
                    if (waiter && !paused() && !stopped) finish(0);
                }, Math.max(0, waiter.until - performance.now()));
        } else if (!rafPending) {
            rafPending = true;
            requestAnimationFrame(onAnimationFrame);
        }
    }
    function onAnimationFrame() {
        rafPending = false;
        if (!waiter || waiter.wake || paused() || stopped) return;
        if (performance.now() >= waiter.until - frameSlackMs) finish(0);
        else arm();
    }
    // Input came: a still wait ends now.
    function wake() {
        if (waiter && waiter.wake && !paused() && !stopped) finish(1);
    }
    // The page is back: whatever the game waited for is over.
    function back() {
        if (waiter && !paused() && !stopped) finish(1);
    }
    function lostFocus() {
        held.clear();
        for (const b of touch.querySelectorAll('button')) b.classList.remove('down');
        if (ready) game._seisenda_focus(0);
        updateNotice();
    }
    function gotFocus() {
        if (ready) game._seisenda_focus(1);
        updateNotice();
        back();
    }
    document.addEventListener('visibilitychange', () => {
        hidden = document.visibilityState === 'hidden';
        hidden ? lostFocus() : gotFocus();
    });
    window.addEventListener('blur', () => { blurred = true; lostFocus(); });
    window.addEventListener('focus', () => { blurred = false; gotFocus(); });

    // ---- sound: started by the first key or touch, as browsers ask
    let audio = null, audioNode = null;
    function startSound() {
        if (muted || audio) return;
        audio = new AudioContext({ latencyHint: 'interactive' });
        audio.audioWorklet.addModule('sound_worklet.js').then(() => {
            audioNode = new AudioWorkletNode(audio, 'seisenda-sound', { outputChannelCount: [1] });
            audioNode.connect(audio.destination);
        }).catch((e) => console.warn('seisenda: no sound:', e));
        audio.resume();
    }

    // ---- keys: one PC-9801 key may be held by the keyboard and touch buttons at once; it
    // goes up when the last of them lets go.
    const held = new Map();  // KeyboardEvent.code -> Set of holders
    function press(code, holder) {
        if (!ready) return false;
        let h = held.get(code);
        if (!h) held.set(code, h = new Set());
        h.add(holder);
        return key(code, 1);
    }
    function release(code, holder) {
        const h = held.get(code);
        if (!h || !h.delete(holder) || h.size) return;
        held.delete(code);
        if (ready) key(code, 0);
    }

    window.addEventListener('keydown', (e) => {
        if (e.code === 'F12') {
            e.preventDefault();
            if (!e.repeat) screenshot();
            return;
        }
        if (e.code === 'F11') return;  // the browser's own fullscreen
        startSound();
        if (!ready) return;
        if (state.phase === 'ended') return;
        const mapped = press(e.code, 'keyboard');
        if (e.key.length === 1 && !e.ctrlKey && !e.metaKey) {
            const c = e.key.charCodeAt(0);
            if (c >= 0x20 && c < 0x7f) { game._seisenda_type(c); wake(); }
        }
        // The game's keys do nothing else (no scrolling); the browser keeps its shortcuts.
        if (mapped && !e.ctrlKey && !e.metaKey) e.preventDefault();
    });
    window.addEventListener('keyup', (e) => {
        release(e.code, 'keyboard');
    });

    // ---- touch buttons: each finger holds its button until it lifts, so ← and SPACE work
    // together
    const hasTouch = navigator.maxTouchPoints > 0 || 'ontouchstart' in window ||
        params.get('touch') === '1';
    touch.hidden = !hasTouch;
    for (const b of touch.querySelectorAll('button')) {
        const code = b.dataset.code;
        const fingers = new Set();
        const down = (e) => {
            e.preventDefault();
            startSound();
            if (ready) { game._seisenda_press(); wake(); }
            try { b.setPointerCapture(e.pointerId); } catch (_) { /* a synthetic pointer */ }
            fingers.add(e.pointerId);
            b.classList.add('down');
            press(code, 'pointer' + e.pointerId);
        };
        const up = (e) => {
            if (!fingers.delete(e.pointerId)) return;
            if (!fingers.size) b.classList.remove('down');
            release(code, 'pointer' + e.pointerId);
        };
        b.addEventListener('pointerdown', down);
        b.addEventListener('pointerup', up);
        b.addEventListener('pointercancel', up);
        b.addEventListener('lostpointercapture', up);
        b.addEventListener('contextmenu', (e) => e.preventDefault());
    }
    canvas.addEventListener('pointerdown', () => {
        startSound();
        canvas.focus();
        if (ready) { game._seisenda_press(); wake(); }
    });

    // ---- the picture: the largest whole number of device pixels per machine pixel that fits
    function fit() {
        const dpr = window.devicePixelRatio || 1;
        const fullscreen = !!document.fullscreenElement;
        const spareH = (fullscreen ? 0 : document.getElementById('bar').offsetHeight + 16) +
            (touch.hidden ? 0 : touch.offsetHeight + 8);
        const availW = window.innerWidth * dpr, availH = (window.innerHeight - spareH) * dpr;
        let scale = Math.floor(Math.min(availW / W, availH / H));
        if (scale < 1) scale = Math.min(availW / W, availH / H);  // smaller than 640 x 400
        canvas.style.width = (W * scale / dpr) + 'px';
        canvas.style.height = (H * scale / dpr) + 'px';
    }
    window.addEventListener('resize', fit);
    document.addEventListener('fullscreenchange', fit);
    fit();

    document.getElementById('fullscreen').addEventListener('click', () => {
        const stage = document.getElementById('stage');
        if (document.fullscreenElement) document.exitFullscreen();
        else stage.requestFullscreen().catch(() => {});
        canvas.focus();
    });

    function screenshot() {
        const d = new Date();
        const p = (n) => String(n).padStart(2, '0');
        const name = `seisenda-${d.getFullYear()}${p(d.getMonth() + 1)}${p(d.getDate())}-` +
            `${p(d.getHours())}${p(d.getMinutes())}${p(d.getSeconds())}.png`;
        canvas.toBlob((blob) => {
            const a = document.createElement('a');
            a.href = URL.createObjectURL(blob);
            a.download = name;
            document.body.appendChild(a);
            a.click();
            a.remove();
            setTimeout(() => URL.revokeObjectURL(a.href), 1000);
        }, 'image/png');
    }
    document.getElementById('shot').addEventListener('click', screenshot);

    // ---- what the game calls (see src/host/web_host.cpp)
    let stopWaiters = [];
    let endWaiters = [];
    const host = {
        present(rgba, top, bottom) {
            image.data.set(rgba.subarray(top * W * 4, bottom * W * 4), top * W * 4);
            ctx.putImageData(image, 0, 0, 0, top, W, bottom - top);
            if (state.firstFrameMs === null) state.firstFrameMs = performance.now();
            ++state.presents;
        },
        wait(untilMs, wakeOnInput) {
            return new Promise((resolve) => {
                waiter = { until: untilMs, wake: wakeOnInput !== 0, resolve };
                arm();
            });
        },
        yieldToPage() {
            return new Promise((resolve) => {
                const ch = new MessageChannel();
                ch.port1.onmessage = () => resolve(performance.now());
                ch.port2.postMessage(0);
            });
        },
        audioFrame() {
            if (!audioNode || audio.state !== 'running') return -1;
            return Math.round(audio.currentTime * audio.sampleRate);
        },
        audioRate() { return audio ? audio.sampleRate : 48000; },
        sound(samples, at) {
            if (!audioNode) return;
            ++state.soundBlocks;
            for (const v of samples) if (Math.abs(v) > state.soundPeak) state.soundPeak = Math.abs(v);
            audioNode.port.postMessage({ at, samples }, [samples.buffer]);
        },
        stopped(seconds) {
            stopped = true;
            state.phase = 'stopped';
            state.stoppedAt = seconds;
            const w = stopWaiters;
            stopWaiters = [];
            for (const r of w) r(seconds);
        },
        ended(status, message) {
            state.phase = 'ended';
            state.status = status;
            state.message = message;
            held.clear();
            showNotice(message ? 'seisenda: ' + message
                : 'Thank you for playing.\nReload the page to play again.');
            const w = endWaiters;
            endWaiters = [];
            for (const r of w) r(status);
            for (const r of stopWaiters.splice(0)) r(null);  // no stop comes any more
        },
    };

    // ---- for tests: virtual time, stops at a virtual time, the machine's keys
    window.seisenda = {
        state,
        virtualSeconds: () => (ready ? game._seisenda_virtual_seconds() : 0),
        // Stops the run at virtual time `seconds` (resuming it if it was stopped); resolves
        // with the virtual time it stopped at, the canvas then showing that moment.
        stopAt(seconds) {
            return new Promise((resolve) => {
                stopWaiters.push(resolve);
                game._seisenda_stop_at(seconds);
                this.resume();
                wake();  // a still wait ends: the stop is to come at its frame
            });
        },
        resume() {
            if (!stopped) return;
            stopped = false;
            state.phase = 'running';
            game._seisenda_resume();
            back();
        },
        ended: () => new Promise((resolve) => {
            if (state.phase === 'ended') resolve(state.status);
            else endWaiters.push(resolve);
        }),
        keyHeld: (code) => game._seisenda_key_held(code) !== 0,
    };

    // ---- the game
    const args = [];
    for (const [name, value] of params) args.push(`${name}=${value}`);
    window.Module = {
        arguments: args,
        seisendaHost: host,
        onRuntimeInitialized() {
            game = Module;
            codeBuffer = game._seisenda_code_buffer();
            ready = true;
            state.phase = 'running';
            updateNotice();
        },
        print: (text) => console.log(text),
        printErr: (text) => console.warn(text),
    };
    const script = document.createElement('script');
    script.src = 'game.js';
    document.body.appendChild(script);
})();
