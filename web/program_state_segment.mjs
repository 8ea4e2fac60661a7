// The DOS program's module state gathered in one data segment of the page's memory, as the
// native builds gather it in one linker section (src/program_state.ld), so that a save state
// copies it whole: wasm-ld has no linker scripts, but it merges input segments of one name
// into one output segment and gives that segment's ends as __start_NAME and __stop_NAME.
//
//   node program_state_segment.mjs EMAR LIBRARY
//
// The program is compiled with -fdata-sections, which gives each of its variables a segment
// of its own, named after it (.data._ZN4prog..., .bss._ZZN4prog... for function statics). In
// each object of the archive those segments are renamed seisenda_program_state (the objects'
// "linking" section, its segment-info part); the archive is then written anew. A segment
// already renamed stays as it is, so the step may run again over its own output.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

const kName = 'seisenda_program_state';
const kPrefixes = ['.data._ZN4prog', '.data._ZZN4prog', '.bss._ZN4prog', '.bss._ZZN4prog'];
const kSegmentInfo = 5;

function readLeb(buf, at) {
    let value = 0, shift = 0, byte;
    do {
        byte = buf[at++];
        value += (byte & 0x7f) * 2 ** shift;
        shift += 7;
    } while (byte & 0x80);
    return [value, at];
}
function leb(n) {
    const out = [];
    do {
        let b = n & 0x7f;
        n = Math.floor(n / 128);
        if (n) b |= 0x80;
        out.push(b);
    } while (n);
    return Buffer.from(out);
}
const named = (s) => Buffer.concat([leb(Buffer.byteLength(s)), Buffer.from(s)]);

// The linking section's contents with the program's segments renamed; the count renamed.
function renameInLinking(body) {
    let [version, at] = readLeb(body, 0);
    const parts = [leb(version)];
    let renamed = 0;
    while (at < body.length) {
        const type = body[at++];
        let size;
        [size, at] = readLeb(body, at);
        let payload = body.subarray(at, at + size);
        at += size;
        if (type === kSegmentInfo) {
            let [count, p] = readLeb(payload, 0);
            const segments = [leb(count)];
            for (let i = 0; i < count; ++i) {
                let len, align, flags;
                [len, p] = readLeb(payload, p);
                let name = payload.subarray(p, p + len).toString();
                p += len;
                [align, p] = readLeb(payload, p);
                [flags, p] = readLeb(payload, p);
                if (kPrefixes.some((x) => name.startsWith(x))) { name = kName; ++renamed; }
                segments.push(named(name), leb(align), leb(flags));
            }
            payload = Buffer.concat(segments);
        }
        parts.push(Buffer.from([type]), leb(payload.length), payload);
    }
    return [Buffer.concat(parts), renamed];
}

// A wasm object with its linking section rewritten; the count of segments renamed.
function renameInObject(wasm) {
    if (wasm.readUInt32LE(0) !== 0x6d736100) throw new Error('not a wasm object');
    const parts = [wasm.subarray(0, 8)];
    let at = 8, renamed = 0;
    while (at < wasm.length) {
        const id = wasm[at];
        let [size, p] = readLeb(wasm, at + 1);
        const end = p + size;
        if (id === 0) {
            const [len, q] = readLeb(wasm, p);
            if (wasm.subarray(q, q + len).toString() === 'linking') {
                const [body, n] = renameInLinking(wasm.subarray(q + len, end));
                renamed += n;
                const contents = Buffer.concat([named('linking'), body]);
                parts.push(Buffer.from([0]), leb(contents.length), contents);
                at = end;
                continue;
            }
        }
        parts.push(wasm.subarray(at, end));
        at = end;
    }
    return [Buffer.concat(parts), renamed];
}

const [emar, library] = process.argv.slice(2);
const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'seisenda-program-state-'));
try {
    const members = execFileSync(emar, ['t', library], { encoding: 'utf8' }).split('\n').filter(Boolean);
    if (new Set(members).size !== members.length) throw new Error(`two members of one name in ${library}`);
    execFileSync(emar, ['x', path.resolve(library)], { cwd: dir });
    for (const m of members) {
        const file = path.join(dir, m);
        const [out] = renameInObject(fs.readFileSync(file));
        fs.writeFileSync(file, out);
    }
    const next = `${library}.new`;
    fs.rmSync(next, { force: true });
    execFileSync(emar, ['rcs', path.resolve(next), ...members], { cwd: dir });
    fs.renameSync(next, library);
} finally {
    fs.rmSync(dir, { recursive: true, force: true });
}
