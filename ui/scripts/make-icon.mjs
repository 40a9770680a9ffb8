// Draws the application icon (512 x 512 RGBA PNG) from shapes, so no outside artwork is needed.
// Usage: node scripts/make-icon.mjs <output.png>
import { writeFileSync } from "node:fs";
import { deflateSync } from "node:zlib";

const SIZE = 512;
const SAMPLES = 4; // per axis, for smooth edges

const hex = (h) => [1, 3, 5].map((i) => parseInt(h.slice(i, i + 2), 16));
const mix = (a, b, t) => a.map((v, i) => v + (b[i] - v) * t);
const clamp01 = (t) => Math.min(1, Math.max(0, t));

const deep = hex("#06142e");
const karman = hex("#21569e");
const accent = hex("#38e8ff");
const aurora = hex("#18f2a8");
const tool = hex("#ffb84d");
const interaction = hex("#c084fc");

function insideRoundedSquare(x, y, inset, radius) {
  const lo = inset + radius;
  const hi = SIZE - inset - radius;
  const dx = Math.max(lo - x, 0, x - hi);
  const dy = Math.max(lo - y, 0, y - hi);
  return dx * dx + dy * dy <= radius * radius;
}

// Returns [r, g, b, a] (0..255, alpha 0..1) of one sample point.
function sample(x, y) {
  if (!insideRoundedSquare(x, y, 16, 104)) return [0, 0, 0, 0];
  let colour = mix(karman, deep, clamp01(((x + y) / (2 * SIZE)) * 1.3));
  const cx = SIZE / 2;
  const cy = SIZE / 2 + 8;
  const r = Math.hypot(x - cx, y - cy);
  // A gauge ring open at the bottom, running from cyan to green.
  const angle = Math.atan2(x - cx, cy - y); // 0 at the top, clockwise positive
  if (r >= 150 && r <= 182 && Math.abs(angle) <= (135 * Math.PI) / 180) {
    colour = mix(accent, aurora, clamp01((angle + 2.36) / 4.72));
  } else if (r >= 150 && r <= 182) {
    colour = mix(colour, accent, 0.12);
  }
  // Three bars inside the ring: the time buckets.
  const bars = [
    { x0: 186, x1: 226, top: 230, c: accent },
    { x0: 236, x1: 276, top: 180, c: tool },
    { x0: 286, x1: 326, top: 250, c: interaction },
  ];
  for (const bar of bars) {
    if (x >= bar.x0 && x <= bar.x1 && y >= bar.top && y <= 330) colour = bar.c;
  }
  return [...colour, 1];
}

const raw = Buffer.alloc(SIZE * (SIZE * 4 + 1));
for (let py = 0; py < SIZE; py++) {
  raw[py * (SIZE * 4 + 1)] = 0; // filter: none
  for (let px = 0; px < SIZE; px++) {
    let [r, g, b, a] = [0, 0, 0, 0];
    for (let sy = 0; sy < SAMPLES; sy++) {
      for (let sx = 0; sx < SAMPLES; sx++) {
        const s = sample(px + (sx + 0.5) / SAMPLES, py + (sy + 0.5) / SAMPLES);
        r += s[0] * s[3];
        g += s[1] * s[3];
        b += s[2] * s[3];
        a += s[3];
      }
    }
    const o = py * (SIZE * 4 + 1) + 1 + px * 4;
    const n = SAMPLES * SAMPLES;
    raw[o] = a ? Math.round(r / a) : 0;
    raw[o + 1] = a ? Math.round(g / a) : 0;
    raw[o + 2] = a ? Math.round(b / a) : 0;
    raw[o + 3] = Math.round((a / n) * 255);
  }
}

const crcTable = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});
function crc32(buf) {
  let c = 0xffffffff;
  for (const byte of buf) c = crcTable[(c ^ byte) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}
function chunk(type, data) {
  const len = Buffer.alloc(4);
  len.writeUInt32BE(data.length);
  const body = Buffer.concat([Buffer.from(type, "ascii"), data]);
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(body));
  return Buffer.concat([len, body, crc]);
}

const header = Buffer.alloc(13);
header.writeUInt32BE(SIZE, 0);
header.writeUInt32BE(SIZE, 4);
header[8] = 8; // bit depth
header[9] = 6; // colour type: RGBA
const png = Buffer.concat([
  Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
  chunk("IHDR", header),
  chunk("IDAT", deflateSync(raw, { level: 9 })),
  chunk("IEND", Buffer.alloc(0)),
]);
const out = process.argv[2];
if (!out) throw new Error("usage: make-icon.mjs <output.png>");
writeFileSync(out, png);
