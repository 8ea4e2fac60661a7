// The page's build (build-web/site/game.js) under node: a fast pilot run of N virtual seconds
// (?pilot=1&fast=1&mute=1&epoch=0&max-seconds=N), reported as virtual seconds per wall second.
// The same run natively: build/seisenda --headless --pilot --epoch 0 --max-seconds N.
//
//   node --no-experimental-fetch bench/web/pilot_speed.mjs [SECONDS] [build-web/site]
import fs from 'node:fs';
import { createRequire } from 'node:module';
import path from 'node:path';
import vm from 'node:vm';

const seconds = process.argv[2] || '120';
const site = path.resolve(process.argv[3] || 'build-web/site');
const require = createRequire(import.meta.url);
let started = 0;
const options = {
    arguments: ['pilot=1', 'fast=1', 'mute=1', 'epoch=0', `max-seconds=${seconds}`],
    print: () => {},
    printErr: (t) => console.error(t),
    seisendaHost: {
        present() {},
        // A fast run asks for its next turn as soon as the event loop has had its own.
        schedule: () => setImmediate(() => options._seisenda_tick(0)),
        audioFrame: () => -1,
        audioRate: () => 48000,
        sound() {},
        stopped() {},
        ended(status, message) {
            const wall = (performance.now() - started) / 1000;
            console.log(JSON.stringify({ status, message, virtual: +seconds, wall: +wall.toFixed(3),
                rate: +(seconds / wall).toFixed(1) }));
        },
    },
    preRun: [() => { started = performance.now(); }],
};
// The glue as a plain script, as a page loads it: it defines createSeisenda.
globalThis.require = require;
globalThis.__dirname = site;
vm.runInThisContext(fs.readFileSync(path.join(site, 'game.js'), 'utf8'), { filename: path.join(site, 'game.js') });
globalThis.createSeisenda(options);
