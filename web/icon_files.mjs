// Writes the page's icons from the program's own (web/icon_pixels.cpp, built for node):
// icons/SIZE.png for the web app manifest and the home screen, and favicon.ico.
//
//   node web/icon_files.mjs ICON_MODULE.js SITE_DIR
import fs from 'node:fs';
import { createRequire } from 'node:module';
import path from 'node:path';
import zlib from 'node:zlib';

import { crc32 } from './crc32.mjs';

const [modulePath, site] = process.argv.slice(2);
const require = createRequire(import.meta.url);
const icons = await require(path.resolve(modulePath))();

// One PNG chunk: length, type, data and the CRC of type and data.
function chunk(type, data) {
    const head = Buffer.alloc(8);
    head.writeUInt32BE(data.length, 0);
    head.write(type, 4, 'latin1');
    const crc = Buffer.alloc(4);
    crc.writeUInt32BE(crc32(Buffer.concat([head.subarray(4), data])), 0);
    return Buffer.concat([head, data, crc]);
}

// An 8-bit RGBA PNG of the icon at `size`.
function png(size) {
    const words = new Uint32Array(icons.HEAPU8.buffer, icons._site_icon(size), size * size);
    const rows = Buffer.alloc(size * (1 + size * 4));
    for (let y = 0; y < size; ++y) {
        const row = y * (1 + size * 4);  // filter byte 0: the row as it is
        for (let x = 0; x < size; ++x) {
            const p = words[y * size + x], o = row + 1 + x * 4;
            rows[o] = p >>> 16 & 0xff;
            rows[o + 1] = p >>> 8 & 0xff;
            rows[o + 2] = p & 0xff;
            rows[o + 3] = p >>> 24;
        }
    }
    const header = Buffer.alloc(13);
    header.writeUInt32BE(size, 0);
    header.writeUInt32BE(size, 4);
    header.set([8, 6, 0, 0, 0], 8);  // 8 bits, RGBA, deflate, no filter choice, no interlace
    return Buffer.concat([Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
        chunk('IHDR', header), chunk('IDAT', zlib.deflateSync(rows, { level: 9 })),
        chunk('IEND', Buffer.alloc(0))]);
}

// An .ico of PNG images (as every current browser reads them).
function ico(images) {
    const head = Buffer.alloc(6 + 16 * images.length);
    head.writeUInt16LE(1, 2);  // an icon
    head.writeUInt16LE(images.length, 4);
    let offset = head.length;
    images.forEach(({ size, data }, i) => {
        const e = 6 + 16 * i;
        head[e] = size % 256;
        head[e + 1] = size % 256;
        head.writeUInt16LE(1, e + 4);   // planes
        head.writeUInt16LE(32, e + 6);  // bits per pixel
        head.writeUInt32LE(data.length, e + 8);
        head.writeUInt32LE(offset, e + 12);
        offset += data.length;
    });
    return Buffer.concat([head, ...images.map((i) => i.data)]);
}

fs.mkdirSync(path.join(site, 'icons'), { recursive: true });
for (const size of [32, 180, 192, 512])
    fs.writeFileSync(path.join(site, 'icons', `${size}.png`), png(size));
fs.writeFileSync(path.join(site, 'favicon.ico'),
    ico([16, 32, 48].map((size) => ({ size, data: png(size) }))));
