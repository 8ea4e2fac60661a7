// The page around the game (game.js + game.wasm): the canvas and its size, keys by physical
// position, the touch buttons, sound through an audio worklet, pause and mute, screenshots,
// save states (a slot in the browser's storage, a file to download, a file to open), pausing when the page is hidden or loses the focus, "play again" after the farewell, the
// service worker that keeps the page for offline play, and a small API for tests
// (window.seisenda). The game's loop is the page's: it runs in turns that the page calls
// (seisenda_tick) at the times the game asks for.
'use strict';

(function () {
    const W = 640, H = 400;
    const canvas = document.getElementById('screen');
    const picture = document.getElementById('picture');
    const notice = document.getElementById('notice');
    const noticeText = document.getElementById('notice-text');
    const again = document.getElementById('again');
    const touch = document.getElementById('touch');
    const pauseButton = document.getElementById('pause');
    const muteButton = document.getElementById('mute');
    const toast = document.getElementById('toast');
    // The canvas's pixels: where the browser can, through an OffscreenCanvas that the canvas
    // hands its control to, whose frames go to the compositor as they are put, with no paint
    // of the page on the main thread for each one (the cheapest way to show a picture that
    // changes every frame); else the canvas's own context.
    const surface = 'transferControlToOffscreen' in canvas ? canvas.transferControlToOffscreen() : canvas;
    const ctx = surface.getContext('2d', { alpha: false });
    const params = new URLSearchParams(location.search);
    // The last of repeated parameters counts, and true is spelled as the machine spells it
    // (host/options/options.h: true, yes, on or 1, case aside; a bare ?mute is true).
    const flag = (name) => params.has(name) &&
        ['', '1', 'true', 'yes', 'on'].includes(params.getAll(name).pop().toLowerCase());
    const kEscHoldMs = 600;  // a touch on ESC must be held this long to reach the machine

    // ---- the state tests look at
    const state = {
        phase: 'loading',     // loading, running, stopped, ended
        status: null,         // the run's exit status once ended
        message: '',
        runs: 0,              // machines started (play again starts another)
        firstFrameMs: null,   // performance.now() of the first picture (ms after navigation)
        presents: 0,
        turns: 0,             // the game's turns (seisenda_tick calls)
        soundBlocks: 0,       // sample blocks handed to the audio worklet, and their loudest
        soundPeak: 0,
        soundRests: 0,        // the times the audio clock was let rest while nothing sounded
        wakeLeadMs: null,     // the first block after the last rest: how far ahead it plays
        stoppedAt: null,      // virtual seconds of a test's stop
        canvas: [W, H],       // the canvas's size in device pixels
    };
    let ready = false;
    let game = null;      // the running instance's exports once it is loaded
    let codeBuffer = 0;   // where a KeyboardEvent.code is passed to the game
    // The game's exports are called directly, between its turns: what they bring is queued
    // for the next frame's start.
    function key(code, down) {
        game.stringToUTF8(code, codeBuffer, 32);
        const mapped = game._seisenda_key(codeBuffer, down) !== 0;
        wake();
        return mapped;
    }

    // ---- pausing: the player's pause, a hidden tab or a page without the focus lets no
    // virtual time pass
    let hidden = document.visibilityState === 'hidden';
    let loading = null;  // the state being taken up by a new instance: { name, done }
    let blurred = false;
    let userPaused = false;
    let stopped = false;
    let rafPending = false;
    const paused = () => hidden || blurred || userPaused || loading !== null;

    // A message at the foot of the picture for a few seconds (a state saved, a file refused),
    // or until it is taken back (lasting: while rewinding).
    let toastTimer = null;
    function tell(text, lasting = false) {
        toast.textContent = text;
        toast.hidden = false;
        if (toastTimer !== null) clearTimeout(toastTimer);
        toastTimer = lasting ? null : setTimeout(() => { toast.hidden = true; toastTimer = null; }, 4000);
    }
    function untell(text) {
        if (toast.hidden || toast.textContent !== text) return;
        toast.hidden = true;
        if (toastTimer !== null) clearTimeout(toastTimer);
        toastTimer = null;
    }
    function showNotice(text, offerAgain = false) {
        noticeText.textContent = text;
        again.hidden = !offerAgain;
        notice.hidden = !text;
    }
    function updateNotice() {
        if (state.phase === 'ended') return;
        if (!ready) showNotice('');
        else if (loading) showNotice('Loading ' + loading.name + '…');
        else if (userPaused) showNotice('Paused\n' + (hasTouch ? 'tap ⏸ to play on' : 'press F9 or click ⏸ to play on'));
        else if (paused()) showNotice('Paused\n' + (hasTouch ? 'tap to play on' : 'click to play on'));
        else showNotice('');
    }

    // The game's turns: each runs the frames that are due and says when the next is, at an
    // animation frame, or on a still screen after a timeout that input cuts short. None runs
    // while the page is away or a test has stopped the run; when that is over, one at once.
    const frameSlackMs = 2;  // an animation frame this close before the time takes it
    let turn = null;       // { until, wake, fast }: the game's next turn, once it asked for it
    let stillTimer = null;
    let soon = false;      // a turn is to run once the event at hand is over
    function runTurn(woke) {
        turn = null;
        ++state.turns;
        if (stillTimer !== null) { clearTimeout(stillTimer); stillTimer = null; }
        game._seisenda_tick(woke ? 1 : 0);  // asks for the next turn, or ends the run
    }
    const fastChannel = new MessageChannel();
    fastChannel.port1.onmessage = () => {
        if (turn && turn.fast && !paused() && !stopped) runTurn(false);
    };
    function arm() {
        if (!turn || paused() || stopped) return;
        if (turn.fast) {
            fastChannel.port2.postMessage(0);  // after what the page has to do
        } else if (turn.wake) {
            if (stillTimer === null)
                stillTimer = setTimeout(() => {
                    stillTimer = null;
                    if (turn && turn.wake && !paused() && !stopped) runTurn(false);
                }, Math.max(0, turn.until - performance.now()));
        } else if (!rafPending) {
            rafPending = true;
            requestAnimationFrame(onAnimationFrame);
        }
    }
    function onAnimationFrame() {
        rafPending = false;
        if (!turn || turn.wake || turn.fast || paused() || stopped) return;
        if (performance.now() >= turn.until - frameSlackMs) runTurn(false);
        else arm();
    }
    // Input came (wake: it ends a still wait) or the page is back (any wait is over): a turn
    // once the event is handled whole, so that a key's press and its character come together.
    function turnSoon(any) {
        if (soon || !turn || !(any || turn.wake) || paused() || stopped) return;
        soon = true;
        queueMicrotask(() => {
            soon = false;
            if (turn && !paused() && !stopped) runTurn(true);
        });
    }
    const wake = () => turnSoon(false);
    const back = () => turnSoon(true);
    function letGo() {
        held.clear();
        rewinders.clear();
        showRewinding();
        escHold.cancel();
        for (const b of touch.querySelectorAll('button')) b.classList.remove('down');
    }
    function lostFocus() {
        letGo();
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

    function setPaused(on) {
        if (on === userPaused || state.phase === 'ended') return;
        userPaused = on;
        pauseButton.classList.toggle('on', on);
        pauseButton.setAttribute('aria-label', on ? 'play on' : 'pause');
        if (on) letGo();
        if (ready) game._seisenda_pause(on ? 1 : 0);
        applyAudio();
        updateNotice();
        if (!on) back();
    }
    pauseButton.addEventListener('click', () => { setPaused(!userPaused); canvas.focus(); });

    // ---- sound: started by the first key or touch, as browsers ask
    let muted = flag('mute');
    let audio = null, audioNode = null;
    // The game has nothing to sound for now: the audio clock rests (a running context wakes
    // its threads every few milliseconds), and the game's next note wakes it.
    let resting = false;
    let woken = false;  // the next block is the first after a rest
    function applyAudio() {
        if (!audio) return;
        if (muted || userPaused || resting) audio.suspend();
        else audio.resume();
    }
    function startSound() {
        if (muted) return;
        if (audio) { applyAudio(); return; }
        audio = new AudioContext({ latencyHint: 'interactive' });
        audio.audioWorklet.addModule('sound_worklet.js').then(() => {
            audioNode = new AudioWorkletNode(audio, 'seisenda-sound', { outputChannelCount: [1] });
            audioNode.connect(audio.destination);
        }).catch((e) => console.warn('seisenda: no sound:', e));
        audio.resume();
    }
    function showMute() {
        muteButton.textContent = muted ? '🔇' : '🔊';
        const label = document.createElement('span');
        label.textContent = muted ? ' sound off' : ' sound';
        muteButton.append(label);
        muteButton.classList.toggle('on', muted);
        muteButton.title = muted ? 'sound on (F10)' : 'sound off (F10)';
        muteButton.setAttribute('aria-label', muted ? 'sound on' : 'sound off');
    }
    function setMuted(on) {
        muted = on;
        if (ready) game._seisenda_mute(on ? 1 : 0);
        if (on) applyAudio(); else startSound();
        showMute();
    }
    muteButton.addEventListener('click', () => { setMuted(!muted); canvas.focus(); });
    showMute();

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
        if (e.code === 'Backquote' && !e.ctrlKey && !e.metaKey && !e.altKey) {
            e.preventDefault();
            if (!e.repeat) rewind('keyboard', true);
            return;
        }
        if (e.code === 'F2' || e.code === 'F4') {
            e.preventDefault();
            if (!e.repeat) e.code === 'F2' ? saveSlot() : loadSlot();
            return;
        }
        if (e.code === 'F9' || e.code === 'Pause' || e.code === 'F10') {
            e.preventDefault();
            if (!e.repeat) e.code === 'F10' ? setMuted(!muted) : setPaused(!userPaused);
            return;
        }
        startSound();
        if (!ready || state.phase === 'ended' || userPaused || loading) return;
        const mapped = press(e.code, 'keyboard');
        if (e.key.length === 1 && !e.ctrlKey && !e.metaKey) {
            const c = e.key.charCodeAt(0);
            if (c >= 0x20 && c < 0x7f) { game._seisenda_type(c); wake(); }
        }
        // The game's keys do nothing else (no scrolling); the browser keeps its shortcuts.
        if (mapped && !e.ctrlKey && !e.metaKey) e.preventDefault();
    });
    window.addEventListener('keyup', (e) => {
        if (e.code === 'Backquote') rewind('keyboard', false);
        release(e.code, 'keyboard');
    });

    // ---- touch buttons: each finger holds its button until it lifts, so ← and SPACE work
    // together. ESC goes to the machine only once a finger has held it for kEscHoldMs, so a
    // stray tap never ends the game.
    const hasTouch = navigator.maxTouchPoints > 0 || 'ontouchstart' in window ||
        params.get('touch') === '1';
    touch.hidden = !hasTouch;
    document.body.classList.toggle('touch', hasTouch);
    const escHold = { timer: null, button: null, finger: null,
        cancel() {
            if (this.timer !== null) clearTimeout(this.timer);
            this.timer = null;
            if (this.button) this.button.classList.remove('arming');
        } };
    for (const b of touch.querySelectorAll('button')) {
        const code = b.dataset.code;
        const guarded = b.hasAttribute('data-hold');
        const fingers = new Set();
        const holder = (id) => 'pointer' + id;
        const down = (e) => {
            e.preventDefault();
            startSound();
            if (ready) { game._seisenda_press(); wake(); }
            try { b.setPointerCapture(e.pointerId); } catch (_) { /* a synthetic pointer */ }
            if (userPaused) return;
            fingers.add(e.pointerId);
            if (guarded && state.phase !== 'ended') {
                escHold.cancel();
                escHold.button = b;
                b.classList.add('arming');
                escHold.timer = setTimeout(() => {
                    escHold.timer = null;
                    b.classList.remove('arming');
                    if (!fingers.has(e.pointerId)) return;
                    b.classList.add('down');
                    press(code, holder(e.pointerId));
                }, kEscHoldMs);
                return;
            }
            b.classList.add('down');
            press(code, holder(e.pointerId));
        };
        const up = (e) => {
            if (!fingers.delete(e.pointerId)) return;
            if (guarded && !fingers.size) escHold.cancel();
            if (!fingers.size) b.classList.remove('down');
            release(code, holder(e.pointerId));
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

    // ---- the picture: the largest 16:10 rectangle of whole device pixels in its place,
    // drawn by the game at that size
    function layout() {
        const portrait = window.innerHeight >= window.innerWidth;
        document.body.classList.toggle('portrait', hasTouch && portrait);
        document.body.classList.toggle('landscape', hasTouch && !portrait);
    }
    function fit() {
        layout();
        const dpr = window.devicePixelRatio || 1;
        let w = Math.floor(picture.clientWidth * dpr), h = Math.floor(picture.clientHeight * dpr);
        if (w * H > h * W) w = Math.round(h * W / H);
        else h = Math.round(w * H / W);
        w = Math.max(w, 1);
        h = Math.max(h, 1);
        canvas.style.width = (w / dpr) + 'px';
        canvas.style.height = (h / dpr) + 'px';
        if (w === state.canvas[0] && h === state.canvas[1]) return;
        state.canvas = [w, h];
        if (game) game._seisenda_picture_size(w, h);  // presents the whole picture at once
    }
    // The picture's place changes with the window, the fullscreen and the phone's turning;
    // the device pixel ratio with the zoom and the screen.
    new ResizeObserver(fit).observe(picture);
    window.addEventListener('resize', fit);
    fit();

    document.getElementById('fullscreen').addEventListener('click', () => {
        const stage = document.getElementById('stage');
        if (document.fullscreenElement) document.exitFullscreen();
        else stage.requestFullscreen().catch(() => {});
        canvas.focus();
    });

    function screenshot() {
        const save = (blob) => download(blob, `seisenda-${stamp()}.png`);
        if (surface.convertToBlob) surface.convertToBlob({ type: 'image/png' }).then(save);
        else surface.toBlob(save, 'image/png');
    }
    document.getElementById('shot').addEventListener('click', screenshot);

    // ---- rewind: while the key left of 1 (Backquote) or the ⏪ button is held, each frame
    // goes one frame back through the last minute; let go, the game plays on from there.
    const rewindButton = document.getElementById('rewind');
    const rewinders = new Set();  // what holds rewind: the keyboard, pointers
    let rewinding = false;
    let rewindText = '';  // what the toast says while rewinding
    function showRewinding() {
        const on = rewinders.size > 0 && ready && state.phase !== 'ended' && !userPaused && !loading;
        if (on === rewinding) return;
        rewinding = on;
        rewindButton.classList.toggle('down', on);
        if (ready && game._seisenda_rewind) game._seisenda_rewind(on ? 1 : 0);
        if (on) {
            rewindText = 'Rewinding — let go of ' + (rewinders.has('keyboard') ? '`' : '⏪') +
                ' to play on from here';
            tell(rewindText, true);
        } else if (paused() || state.phase === 'ended') {
            untell(rewindText);  // the pause or the farewell says what there is to say
        } else {
            tell('Playing on from here');
        }
        wake();
    }
    function rewind(holder, on) {
        if (on) rewinders.add(holder);
        else rewinders.delete(holder);
        showRewinding();
    }
    {
        const fingers = new Set();
        rewindButton.addEventListener('pointerdown', (e) => {
            e.preventDefault();
            try { rewindButton.setPointerCapture(e.pointerId); } catch (_) { /* a synthetic pointer */ }
            fingers.add(e.pointerId);
            rewind('pointer' + e.pointerId, true);
        });
        const up = (e) => {
            if (!fingers.delete(e.pointerId)) return;
            rewind('pointer' + e.pointerId, false);
            canvas.focus();
        };
        for (const type of ['pointerup', 'pointercancel', 'lostpointercapture'])
            rewindButton.addEventListener(type, up);
        rewindButton.addEventListener('contextmenu', (e) => e.preventDefault());
    }

    // ---- save states: the files of src/host/states/state_file.h (a header and the run's
    // recording from power-on). A state is taken up by a new instance of the game, which
    // replays the recording at the machine's own speed to the state's moment; the running
    // game stays as it is until that instance is there, and goes on untouched when the state
    // is refused or cannot be reached.
    const kMaxStateBytes = 256 * 1024 * 1024;  // as state_file.h's kMaxStateFileBytes
    const kSlot = 'slot 1';
    function stamp() {
        const d = new Date();
        const p = (n) => String(n).padStart(2, '0');
        return `${d.getFullYear()}${p(d.getMonth() + 1)}${p(d.getDate())}-` +
            `${p(d.getHours())}${p(d.getMinutes())}${p(d.getSeconds())}`;
    }
    // The run as it is now: { bytes } or { why }.
    function saveState() {
        if (!ready || loading) return { why: 'the game is not running' };
        const n = game._seisenda_save_state();
        const at = game._seisenda_state_data();
        if (n < 0) return { why: game.UTF8ToString(at) };
        return { bytes: game.HEAPU8.slice(at, at + n) };
    }
    // Why the game cannot take up `bytes`, or '' when it can.
    function refusal(bytes) {
        if (bytes.length > kMaxStateBytes) return `larger than any state (${kMaxStateBytes >> 20} MiB)`;
        if (!game) return 'the game is not loaded yet';
        const room = game._seisenda_state_room(bytes.length);
        game.HEAPU8.set(bytes, room);
        return game.UTF8ToString(game._seisenda_check_state());
    }
    // Whether the running game took `bytes` back in place: a state it saved itself, its run
    // and loop kept with it (no new instance, no replay).
    function inPlace(bytes) {
        if (!ready || state.phase === 'ended') return false;
        const room = game._seisenda_state_room(bytes.length);
        game.HEAPU8.set(bytes, room);
        return game._seisenda_load_in_place() === 1;
    }
    // Takes up the state `bytes` (named `name` in messages); resolves true once the game
    // plays on from its moment, false when it was refused.
    function takeState(bytes, name) {
        if (loading) { tell(`Cannot load ${name}: another state is loading`); return Promise.resolve(false); }
        const why = refusal(bytes);
        if (why) { tell(`Cannot load ${name}: ${why}`); return Promise.resolve(false); }
        if (inPlace(bytes)) {
            letGo();
            // A test's stop holds over the load: the run stops again at the state's moment.
            if (stopped) {
                game._seisenda_stop_at(0);
                window.seisenda.resume();
            } else {
                back();
            }
            tell(`Loaded ${name}`);
            return Promise.resolve(true);
        }
        return new Promise((done) => {
            loading = { name, done };
            letGo();
            if (ready && state.phase !== 'ended') game._seisenda_pause(1);
            updateNotice();
            start(bytes);
        });
    }
    // The loading instance has its moment (ok) or cannot reach it.
    function stateTaken(instance, ok, why) {
        const { name, done } = loading;
        loading = null;
        if (!ok) {
            if (ready && state.phase !== 'ended') game._seisenda_pause(userPaused ? 1 : 0);
            updateNotice();
            back();
            tell(`Cannot load ${name}: ${why}`);
            done(false);
            return;
        }
        // A test's stop holds over the load: the new run stops at its first frame.
        const stay = stopped;
        // The old instance is put aside: it gets no turn any more.
        turn = null;
        stopped = false;
        adopt(instance);
        ctx.fillStyle = '#000';
        ctx.fillRect(0, 0, surface.width, surface.height);
        if (stay) game._seisenda_stop_at(0);
        tell(`Loaded ${name}`);
        done(true);
    }

    // The slot, in the browser's storage (IndexedDB): one state, kept across visits.
    function slotStore(mode, use) {
        return new Promise((resolve, reject) => {
            const open = indexedDB.open('seisenda', 1);
            open.onupgradeneeded = () => open.result.createObjectStore('states');
            open.onerror = () => reject(open.error);
            open.onsuccess = () => {
                const db = open.result;
                const t = db.transaction('states', mode);
                const r = use(t.objectStore('states'));
                t.oncomplete = () => { db.close(); resolve(r.result); };
                t.onerror = t.onabort = () => { db.close(); reject(t.error || r.error); };
            };
        });
    }
    async function saveSlot() {
        const s = saveState();
        if (!s.bytes) { tell(`Cannot save: ${s.why}`); return false; }
        try {
            await slotStore('readwrite', (store) => store.put(s.bytes, kSlot));
        } catch (e) {
            tell(`Cannot save: the browser's storage refused it (${e && e.name || e})`);
            return false;
        }
        tell('Saved to the slot');
        return true;
    }
    async function loadSlot() {
        let bytes;
        try {
            bytes = await slotStore('readonly', (store) => store.get(kSlot));
        } catch (e) {
            tell(`Cannot load the slot: the browser's storage refused it (${e && e.name || e})`);
            return false;
        }
        if (!bytes) { tell('The slot is empty: save first (💾 or F2)'); return false; }
        return takeState(new Uint8Array(bytes), 'the slot');
    }
    function download(blob, name) {
        const a = document.createElement('a');
        a.href = URL.createObjectURL(blob);
        a.download = name;
        document.body.appendChild(a);
        a.click();
        a.remove();
        setTimeout(() => URL.revokeObjectURL(a.href), 1000);
    }
    function downloadState() {
        const s = saveState();
        if (!s.bytes) { tell(`Cannot save: ${s.why}`); return; }
        download(new Blob([s.bytes], { type: 'application/octet-stream' }), `seisenda-${stamp()}.state`);
    }
    async function openState(file) {
        if (file.size > kMaxStateBytes) {
            tell(`Cannot load ${file.name}: larger than any state (${kMaxStateBytes >> 20} MiB)`);
            return false;
        }
        let bytes;
        try {
            bytes = new Uint8Array(await file.arrayBuffer());
        } catch (e) {
            tell(`Cannot load ${file.name}: it could not be read (${e && e.name || e})`);
            return false;
        }
        try {
            bytes = await inflateRetroArch(bytes);
        } catch (e) {
            tell(`Cannot load ${file.name}: ${e.message}`);
            return false;
        }
        return takeState(bytes, file.name);
    }
    // A state file of RetroArch's for the libretro core, compressed ("#RZIPv" 1: a 32-bit chunk
    // size and the 64-bit size of the whole, then chunks, each a 32-bit size and a zlib
    // stream), inflated by the browser: the container the game reads
    // (src/host/states/retroarch_state.h). Other bytes are given back as they are.
    async function inflateRetroArch(bytes) {
        const magic = [0x23, 0x52, 0x5a, 0x49, 0x50, 0x76, 0x01, 0x23];
        if (bytes.length < 8 || magic.some((b, i) => bytes[i] !== b)) return bytes;
        const cut = new Error('a compressed RetroArch state cut short');
        if (bytes.length < 20) throw cut;
        const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
        const chunk = view.getUint32(8, true);
        const whole = view.getBigUint64(12, true);
        if (chunk === 0 || whole > BigInt(kMaxStateBytes))
            throw new Error(`a compressed RetroArch state of ${whole} bytes in chunks of ${chunk}: none this core makes`);
        const out = new Uint8Array(Number(whole));
        let at = 20, made = 0;
        while (made < out.length) {
            if (bytes.length - at < 4 || bytes.length - at - 4 < view.getUint32(at, true)) throw cut;
            const n = view.getUint32(at, true);
            let part;
            try {
                const stream = new Blob([bytes.subarray(at + 4, at + 4 + n)]).stream()
                    .pipeThrough(new DecompressionStream('deflate'));
                part = new Uint8Array(await new Response(stream).arrayBuffer());
            } catch (e) {
                part = null;
            }
            if (!part || part.length === 0 || part.length > Math.min(chunk, out.length - made))
                throw new Error('a compressed RetroArch state with a damaged chunk');
            out.set(part, made);
            made += part.length;
            at += 4 + n;
        }
        return out;
    }
    const openFile = document.getElementById('open-file');
    openFile.addEventListener('change', () => {
        const file = openFile.files[0];
        openFile.value = '';
        if (file) openState(file);
    });
    document.getElementById('save').addEventListener('click', () => { saveSlot(); canvas.focus(); });
    document.getElementById('load').addEventListener('click', () => { loadSlot(); canvas.focus(); });
    document.getElementById('download').addEventListener('click', () => { downloadState(); canvas.focus(); });
    document.getElementById('open').addEventListener('click', () => openFile.click());
    // A state file dropped on the page is opened.
    window.addEventListener('dragover', (e) => {
        if (e.dataTransfer && [...e.dataTransfer.types].includes('Files')) e.preventDefault();
    });
    window.addEventListener('drop', (e) => {
        const file = e.dataTransfer && e.dataTransfer.files[0];
        if (!file) return;
        e.preventDefault();
        openState(file);
    });

    // ---- what the game calls (see src/host/web/web_host.cpp)
    let stopWaiters = [];
    let endWaiters = [];
    let image = null;  // the game's canvas pixels as an ImageData, over the game's memory
    // Each instance calls its own copy (Object.create), whose `owner` is that instance: one
    // that is still taking up a state, or has been put aside, shows nothing.
    const host = {
        owner: null,
        // The rectangle at x, y of dw x dh of the game's w x h picture `rgba`.
        present(rgba, w, h, x, y, dw, dh) {
            if (this.owner !== game) return;
            if (surface.width !== w || surface.height !== h) {
                surface.width = w;
                surface.height = h;
            }
            // The game's memory may have grown (a new buffer) or the picture moved.
            if (!image || image.data.buffer !== rgba.buffer || image.data.byteOffset !== rgba.byteOffset ||
                image.width !== w || image.height !== h)
                image = new ImageData(rgba, w, h);
            ctx.putImageData(image, 0, 0, x, y, dw, dh);
            if (state.firstFrameMs === null) state.firstFrameMs = performance.now();
            ++state.presents;
        },
        schedule(untilMs, wakeOnInput, fast) {
            if (this.owner === game) {
                turn = { until: untilMs, wake: wakeOnInput !== 0, fast: fast !== 0 };
                arm();
            } else if (loading && this.owner === loading.instance) {
                // Taking up a state: its replay goes on as fast as the page lets it.
                const instance = this.owner;
                const ch = new MessageChannel();
                ch.port1.onmessage = () => {
                    if (loading && loading.instance === instance) instance._seisenda_tick(0);
                };
                ch.port2.postMessage(0);
            }
            // An instance put aside gets no turn any more.
        },
        // The audio clock's frame, which stands still while the context is suspended (a rest,
        // a pause): what is handed over at the frame it stopped at plays as soon as it runs.
        audioFrame() {
            if (!audioNode || audio.state === 'closed') return -1;
            return Math.round(audio.currentTime * audio.sampleRate);
        },
        soundRest(on) {
            if (this.owner !== game) return;
            resting = on !== 0;
            if (resting) ++state.soundRests;
            else woken = true;
            applyAudio();
        },
        audioRate() { return audio ? audio.sampleRate : 48000; },
        sound(samples, at) {
            if (!audioNode) return;
            ++state.soundBlocks;
            if (woken) {  // how far ahead of the audio clock the block that woke it plays
                woken = false;
                state.wakeLeadMs = 1000 * (at / audio.sampleRate - audio.currentTime);
            }
            for (const v of samples) if (Math.abs(v) > state.soundPeak) state.soundPeak = Math.abs(v);
            audioNode.port.postMessage({ at, samples }, [samples.buffer]);
        },
        stopped(seconds) {
            if (this.owner !== game) return;
            stopped = true;
            state.phase = 'stopped';
            state.stoppedAt = seconds;
            const w = stopWaiters;
            stopWaiters = [];
            for (const r of w) r(seconds);
        },
        stateTaken(ok, why) {
            if (loading && this.owner === loading.instance) stateTaken(this.owner, ok !== 0, why);
        },
        ended(status, message) {
            if (this.owner !== game) return;
            state.phase = 'ended';
            state.status = status;
            state.message = message;
            letGo();
            // A refused address would be refused again; anything else may start anew.
            if (message) showNotice('seisenda: ' + message, status !== 2);
            else showNotice('Thank you for playing.', true);
            const w = endWaiters;
            endWaiters = [];
            for (const r of w) r(status);
            for (const r of stopWaiters.splice(0)) r(null);  // no stop comes any more
        },
    };

    // ---- for tests: virtual time, stops at a virtual time, the machine's keys and picture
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
        audioState: () => (audio ? audio.state : 'none'),
        // The machine's 640 x 400 picture (RGBA), as the canvas shows it before scaling.
        frame: () => Array.from(new Uint8Array(game.HEAPU8.buffer, game._seisenda_frame(), W * H * 4)),
        // What the canvas shows, in its own device pixels.
        canvasPixels: () => ({ w: surface.width, h: surface.height,
            data: ctx.getImageData(0, 0, surface.width, surface.height).data }),
        playAgain: () => start(),
        // The run as a state file's bytes (what the slot and a download keep), or null.
        saveState: () => saveState().bytes || null,
    };

    // ---- the game: a fresh instance for every run, from one compiled module
    const args = [];
    for (const [name, value] of params) args.push(`${name}=${value}`);
    let compiled = null;
    // The instance from now on: the page's keys, picture and sound are its.
    function adopt(instance) {
        if (game && game !== instance) {  // a state taken up: the game before is put aside
            stopped = false;
            turn = null;
            image = null;
            state.status = null;
            state.message = '';
            showNotice('');
        }
        game = instance;
        resting = false;  // the new run's sound starts awake
        applyAudio();
        codeBuffer = game._seisenda_code_buffer();
        ready = true;
        state.phase = 'running';
        ++state.runs;
        [surface.width, surface.height] = state.canvas;
        game._seisenda_picture_size(surface.width, surface.height);
        if (userPaused) game._seisenda_pause(1);
        if (muted) game._seisenda_mute(1);
        rewindButton.hidden = !game._seisenda_can_rewind() || (params.has('rewind') && !flag('rewind'));
        updateNotice();
    }
    // A new instance: the first, one after the farewell, or one that takes up the state
    // `stateBytes` (adopted once it has reached the state's moment).
    function start(stateBytes = null) {
        if (!stateBytes && state.phase !== 'ended' && state.phase !== 'loading') return;
        if (!stateBytes && state.phase === 'ended') {
            ready = false;
            game = null;
            stopped = false;
            turn = null;
            image = null;
            state.phase = 'loading';
            state.status = null;
            state.message = '';
            showNotice('');
        }
        const instance = {
            arguments: args,
            seisendaHost: Object.create(host),
            instantiateWasm(imports, receive) {
                if (!compiled) compiled = WebAssembly.compileStreaming(fetch('game.wasm'));
                compiled.then((module) => WebAssembly.instantiate(module, imports)
                    .then((i) => receive(i, module)))
                    .catch((e) => console.warn('seisenda: the game did not load:', e));
                return {};
            },
            onRuntimeInitialized() {
                if (!stateBytes) adopt(instance);
            },
            print: (text) => console.log(text),
            printErr: (text) => console.warn(text),
        };
        instance.seisendaHost.owner = instance;
        if (stateBytes) {
            instance.seisendaState = stateBytes;
            loading.instance = instance;
        }
        // The picture's size comes before the first frame; the canvas keeps its size.
        else [surface.width, surface.height] = state.canvas;
        createSeisenda(instance);
    }
    again.addEventListener('click', () => { start(); canvas.focus(); });

    const script = document.createElement('script');
    script.src = 'game.js';
    script.onload = () => start();
    document.body.appendChild(script);

    // Offline after the first visit, and installable.
    if ('serviceWorker' in navigator && location.protocol !== 'file:')
        navigator.serviceWorker.register('sw.js').catch((e) => console.warn('seisenda: no offline copy:', e));
})();
