// The envelope against blobs made by Node's crypto (tests/support/nodeCrypto.ts):
// known answer, format, tampering, wrong keys and malformed plaintexts.
import { createDecipheriv } from 'node:crypto';
import { beforeAll, describe, expect, test } from 'vitest';
import { nodeEnvelopePlaintext, nodeSealPlaintext } from '../../tests/support/nodeCrypto';
import { fromBase64, utf8 } from '../text/bytes';
import { openEnvelope, sealEnvelope } from './envelope';
import { deriveSyncKeys, fileIdFor, type SyncKeys } from './keys';

const REL = 'notes/회의.0123456789abcdef/메모.fedcba9876543210.md';
const BODY = '---\nid: fedcba9876543210\n---\n\n안녕';
// Sealed by Node's crypto with the IV 00 01 … 0b under the keys of
// ('alice@example', 'correct horse 배터리').
const KNOWN_BLOB =
  'AAECAwQFBgcICQoLoqZ88RASlqDeHyo7C6HTkASiJeH4edMiLRguCpv25NmPNVmzQr+Ik2erKHQStdLSeFmvS3v25LrRP0UVQSOGDCCimvnkF1TmHDrstdzgwsO6f9XWeSrcKeMU5OuH8pLNMlLdEzQ/WnNzvSRK9MZzpzyJMRO3t9BezfgRZoZfVTo=';

let keys: SyncKeys;
let otherKeys: SyncKeys;
let fileId: string;

beforeAll(async () => {
  [keys, otherKeys] = await Promise.all([
    deriveSyncKeys('alice@example', 'correct horse 배터리'),
    deriveSyncKeys('alice@example', 'another passkey'),
  ]);
  fileId = await fileIdFor(keys, REL);
});

function nodeOpen(blob: Uint8Array, id: string): Buffer {
  const decipher = createDecipheriv('aes-256-gcm', keys.encKeyRaw, blob.subarray(0, 12));
  decipher.setAAD(Buffer.from(id, 'utf8'));
  decipher.setAuthTag(blob.subarray(blob.length - 16));
  return Buffer.concat([decipher.update(blob.subarray(12, blob.length - 16)), decipher.final()]);
}

describe('openEnvelope', () => {
  test('opens the known-answer blob', async () => {
    const opened = await openEnvelope(keys, fileId, fromBase64(KNOWN_BLOB));
    expect(opened.rel).toBe(REL);
    expect(new TextDecoder().decode(opened.body)).toBe(BODY);
  });

  test.each([
    ['the first IV byte', 0],
    ['a ciphertext byte', 40],
    ['the last tag byte', -1],
  ])('fails authentication when %s is altered', async (_, index) => {
    const blob = fromBase64(KNOWN_BLOB);
    blob[index < 0 ? blob.length + index : index] ^= 0x01;
    await expect(openEnvelope(keys, fileId, blob)).rejects.toThrow();
  });

  test('fails for another file id and for another passkey', async () => {
    const blob = fromBase64(KNOWN_BLOB);
    await expect(openEnvelope(keys, await fileIdFor(keys, 'notes/other.md'), blob)).rejects.toThrow();
    await expect(openEnvelope(otherKeys, fileId, blob)).rejects.toThrow();
  });

  test.each([
    ['a blob of exactly 12 bytes', () => new Uint8Array(12), 'blob too short'],
    ['a length field of 1000 with 10 bytes following', () => seal(lengthThen(1000, new Uint8Array(10))), 'bad envelope header'],
    ['a plaintext of 2 bytes', () => seal(new Uint8Array(2)), 'bad envelope header'],
    ['a header with "v":2', () => seal(nodeEnvelopePlaintext(JSON.stringify({ v: 2, rel: REL }), utf8('x'))), 'bad envelope'],
    ['a header whose rel is a number', () => seal(nodeEnvelopePlaintext('{"v":1,"rel":5}', utf8('x'))), 'bad envelope'],
    ['a header that is not JSON', () => seal(nodeEnvelopePlaintext('{"v":1,', utf8('x'))), 'bad envelope'],
  ])('%s raises "%s"', async (_, blob, message) => {
    await expect(openEnvelope(keys, fileId, blob())).rejects.toThrow(new Error(message));
  });

  function seal(plaintext: Uint8Array) {
    return nodeSealPlaintext(keys.encKeyRaw, fileId, plaintext);
  }
  function lengthThen(length: number, rest: Uint8Array) {
    const out = Buffer.alloc(4 + rest.length);
    out.writeUInt32LE(length);
    out.set(rest, 4);
    return out;
  }
});

describe('sealEnvelope', () => {
  test('writes IV, ciphertext and tag over the length, the compact header and the body', async () => {
    const body = utf8(BODY);
    const blob = await sealEnvelope(keys, fileId, REL, body);
    const header = `{"v":1,"rel":"${REL}"}`;
    expect(blob.length).toBe(12 + 4 + utf8(header).length + body.length + 16);
    expect(nodeOpen(blob, fileId)).toEqual(nodeEnvelopePlaintext(header, body));
  });

  test('two seals of one file differ and both open to it', async () => {
    const body = new Uint8Array([0x89, 0x50, 0x4e, 0x47, 0, 255]);
    const rel = 'attachments/2024-01/0123456789abcdef.png';
    const id = await fileIdFor(keys, rel);
    const [a, b] = await Promise.all([sealEnvelope(keys, id, rel, body), sealEnvelope(keys, id, rel, body)]);
    expect(Buffer.from(a.subarray(0, 12))).not.toEqual(Buffer.from(b.subarray(0, 12)));
    for (const blob of [a, b]) expect(await openEnvelope(keys, id, blob)).toEqual({ rel, body });
  });

  test('an empty body seals and opens to an empty body', async () => {
    const opened = await openEnvelope(keys, fileId, await sealEnvelope(keys, fileId, REL, new Uint8Array(0)));
    expect(opened).toEqual({ rel: REL, body: new Uint8Array(0) });
  });
});
