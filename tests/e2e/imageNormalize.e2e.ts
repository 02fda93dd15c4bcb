// Pasted images made fit for a memo in the real web engine (the page host):
// too-wide PNG, JPEG and WebP images are scaled down with the untouched file
// kept; GIF and SVG are kept as they are; files that are no image are refused.
import { afterAll, beforeAll, expect, test } from 'vitest';
import { launchPageHost, type RunningPageHost } from './pagehost';

let host: RunningPageHost;

beforeAll(async () => {
  host = await launchPageHost();
});

afterAll(async () => {
  await host?.stop();
});

/**
 * A black GIF of the given size. Its LZW data sends a clear code after every
 * two pixels, so the codes stay 3 bits wide and no compressor is needed.
 */
function blackGif(width: number, height: number): string {
  const bits: number[] = [];
  const emit = (code: number) => bits.push(code & 1, (code >> 1) & 1, (code >> 2) & 1);
  const CLEAR = 4;
  const END = 5;
  emit(CLEAR);
  for (let pixel = 1; pixel <= width * height; pixel++) {
    emit(0);
    if (pixel % 2 === 0) emit(CLEAR);
  }
  emit(END);
  const data: number[] = [];
  for (let at = 0; at < bits.length; at += 8) data.push(bits.slice(at, at + 8).reduce((byte, bit, i) => byte | (bit << i), 0));
  const blocks: number[] = [];
  for (let at = 0; at < data.length; at += 255) blocks.push(Math.min(255, data.length - at), ...data.slice(at, at + 255));
  const u16 = (n: number) => [n & 0xff, n >> 8];
  const bytes = [
    ...Buffer.from('GIF89a'), ...u16(width), ...u16(height), 0x80, 0, 0, 0, 0, 0, 255, 255, 255,
    0x2c, ...u16(0), ...u16(0), ...u16(width), ...u16(height), 0, 2, ...blocks, 0, 0x3b,
  ];
  return Buffer.from(bytes).toString('base64');
}

const WIDE_GIF = blackGif(3000, 2);
const SVG = btoa('<svg xmlns="http://www.w3.org/2000/svg" width="40" height="20"><script>alert(1)</script><rect width="40" height="20"/></svg>');
const CORRUPT_PNG = btoa('\x89PNG\r\n\x1a\n' + 'garbage'.repeat(20));
const TEXT_AS_JPEG = btoa('this is a note, not a picture');

type Source = { width?: number; height?: number; type: string; base64?: string };

test.each<[string, Source, number, unknown]>([
  [
    'a 2000 × 1000 PNG becomes 1280 × 640, with the untouched file kept',
    { width: 2000, height: 1000, type: 'image/png' },
    1280,
    { display: { type: 'image/png', width: 1280, height: 640 }, displayIsSource: false, original: { same: true }, sizes: [2000, 1000, 1280, 640] },
  ],
  [
    'a 400-pixel JPEG in the card editor becomes 367 wide',
    { width: 400, height: 300, type: 'image/jpeg' },
    367,
    { display: { type: 'image/jpeg', width: 367, height: 275 }, original: { same: true }, sizes: [400, 300, 367, 275] },
  ],
  [
    'a WebP over the limit stays WebP',
    { width: 800, height: 3, type: 'image/webp' },
    367,
    { display: { type: 'image/webp', width: 367, height: 1 }, original: { same: true }, sizes: [800, 3, 367, 1] },
  ],
  [
    'a 367-pixel JPEG is kept as it is, without a full-size file',
    { width: 367, height: 100, type: 'image/jpeg' },
    367,
    { displayIsSource: true, original: null, sizes: [367, 100, 367, 100] },
  ],
  ['a 3000-pixel GIF is never re-encoded', { type: 'image/gif', base64: WIDE_GIF }, 1280, { displayIsSource: true, original: null, sizes: [3000, 2, 3000, 2] }],
  ['an SVG (even with a script) is kept as a file, never run', { type: 'image/svg+xml', base64: SVG }, 10, { displayIsSource: true, original: null, sizes: [40, 20, 40, 20] }],
  ['a corrupt PNG is refused', { type: 'image/png', base64: CORRUPT_PNG }, 1280, { error: '이미지 파일을 읽을 수 없습니다 (손상되었거나 이미지가 아닙니다)' }],
  ['a text file named like a JPEG is refused', { type: 'image/jpeg', base64: TEXT_AS_JPEG }, 1280, { error: '이미지 파일을 읽을 수 없습니다 (손상되었거나 이미지가 아닙니다)' }],
])('%s', async (_name, source, maxWidth, expected) => {
  expect(await host.run('normalizeImage', source, maxWidth)).toMatchObject(expected as object);
});
