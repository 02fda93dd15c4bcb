// Key derivation, file ids and the stored form, checked against fixed vectors
// and against Node's crypto (tests/support/nodeCrypto.ts).
import { afterAll, beforeAll, describe, expect, test } from 'vitest';
import { installFakeShell, TEST_PROTECTION_PREFIX } from '../../tests/support/fakeShell';
import { nodeDeriveKeys, nodeFileId } from '../../tests/support/nodeCrypto';
import { protectSecret, unprotectSecret } from '../platform/secrets';
import { toBase64, toHex, utf8 } from '../text/bytes';
import { decodeSyncKeys, deriveSyncKeys, encodeSyncKeys, fileIdFor, type SyncKeys } from './keys';

const plain = (keys: SyncKeys) => ({
  accountId: keys.accountId,
  authKey: keys.authKey,
  encKey: toHex(keys.encKeyRaw),
  pathKey: toHex(keys.pathKeyRaw),
});

const shell = installFakeShell();
afterAll(() => shell.uninstall());

let alice: SyncKeys;
beforeAll(async () => {
  alice = await deriveSyncKeys('alice@example', 'correct horse 배터리');
});

describe('deriveSyncKeys', () => {
  test('matches the known-answer vector', () => {
    expect(plain(alice)).toEqual({
      accountId: 'ef554e6146c8caa3828952a6e846101c1aca0fe096d98edf03d0ee5bc808c0c2',
      authKey: '2a8a8f7097d28d0c0ce8e308b0e01976b51aa8f3b6890d129da0401183526454',
      encKey: 'a328aa4cdda60aeb5a64269b042f119f6a6d8276d8883b2b454249203862c06b',
      pathKey: 'd37e9061420a8bb95dffad7f5d5299d2841bc2854d45cc43d2d0a8560ffd5eed',
    });
  });

  test.each([
    ['Alice@Example', 'correct horse 배터리'],
    ['alice@example', ' correct horse 배터리 '],
    ['한글 아이디', 'p'],
  ])('id %j with passkey %j agrees with an independent derivation', async (id, passkey) => {
    const keys = await deriveSyncKeys(id, passkey);
    const expected = nodeDeriveKeys(id, passkey);
    expect(plain(keys)).toEqual({
      accountId: expected.accountId,
      authKey: expected.authKey,
      encKey: expected.encKeyRaw.toString('hex'),
      pathKey: expected.pathKeyRaw.toString('hex'),
    });
  });

  test('a second device with the same id and passkey gets the same keys; another passkey keeps only the account', async () => {
    const again = await deriveSyncKeys('alice@example', 'correct horse 배터리');
    expect(plain(again)).toEqual(plain(alice));
    const other = plain(await deriveSyncKeys('alice@example', 'correct horse 배터리 '));
    expect(other.accountId).toBe(alice.accountId);
    expect(other.authKey).not.toBe(alice.authKey);
    expect(other.encKey).not.toBe(toHex(alice.encKeyRaw));
    expect(other.pathKey).not.toBe(toHex(alice.pathKeyRaw));
  });

  test('ids differing only in letter case name different accounts', async () => {
    const upper = await deriveSyncKeys('ALICE@example', 'correct horse 배터리');
    expect(upper.accountId).not.toBe(alice.accountId);
  });
});

describe('fileIdFor', () => {
  const rel = 'notes/회의.0123456789abcdef/메모.fedcba9876543210.md';

  test('matches the known-answer vector and an independent HMAC', async () => {
    expect(await fileIdFor(alice, rel)).toBe('ffc7cbffba610c1bf2e5c7e065bd9e3d63ddd813fb413c4209df5e5c8f6ac87b');
    expect(await fileIdFor(alice, 'attachments/2024-01/x.png')).toBe(nodeFileId(alice.pathKeyRaw, 'attachments/2024-01/x.png'));
  });

  test('differs per path and per account', async () => {
    const bob = await deriveSyncKeys('bob', 'correct horse 배터리');
    const ids = new Set([await fileIdFor(alice, rel), await fileIdFor(alice, rel + ' '), await fileIdFor(bob, rel)]);
    expect(ids.size).toBe(3);
  });
});

describe('stored form', () => {
  test('round trips and holds only the protected form', async () => {
    const stored = await encodeSyncKeys(alice);
    expect(stored.startsWith(TEST_PROTECTION_PREFIX)).toBe(true);
    expect(stored).not.toContain(toBase64(alice.encKeyRaw));
    expect(stored).not.toContain(alice.authKey);
    expect(plain((await decodeSyncKeys(stored))!)).toEqual(plain(alice));
  });

  test('inside the protection is base64 of the compact JSON, keys in order', async () => {
    const inner = atob(await unprotectSecret(await encodeSyncKeys(alice)));
    expect(inner).toBe(
      `{"v":1,"accountId":"${alice.accountId}","authKey":"${alice.authKey}",` +
        `"encKey":"${toBase64(alice.encKeyRaw)}","pathKey":"${toBase64(alice.pathKeyRaw)}"}`,
    );
  });

  test('a value stored without protection is still read', async () => {
    const legacy = toBase64(
      utf8(JSON.stringify({ v: 1, accountId: alice.accountId, authKey: alice.authKey, encKey: toBase64(alice.encKeyRaw), pathKey: toBase64(alice.pathKeyRaw) })),
    );
    expect(plain((await decodeSyncKeys(legacy))!)).toEqual(plain(alice));
  });

  const stored = (fields: Record<string, unknown>) => toBase64(utf8(JSON.stringify(fields)));
  const good = () => ({ v: 1, accountId: alice.accountId, authKey: alice.authKey, encKey: toBase64(alice.encKeyRaw), pathKey: toBase64(alice.pathKeyRaw) });

  test.each([
    ['the empty text', () => ''],
    ['text that is not base64', () => 'not base64 at all!'],
    ['base64 of text that is not JSON', () => btoa('hello')],
    ['bytes that are not UTF-8', () => toBase64(new Uint8Array([0xff, 0xfe, 0x7b]))],
    ['version 2', () => stored({ ...good(), v: 2 })],
    ['a damaged protected value', () => `${TEST_PROTECTION_PREFIX}zz`],
    ['an encryption key of 16 bytes', () => stored({ ...good(), encKey: toBase64(new Uint8Array(16)) })],
    ['a path key of 33 bytes', () => stored({ ...good(), pathKey: toBase64(new Uint8Array(33)) })],
    ['a missing auth key', () => stored({ ...good(), authKey: undefined })],
    ['an account id in capitals', () => stored({ ...good(), accountId: alice.accountId.toUpperCase() })],
  ])('%s reads as none', async (_, value) => {
    expect(await decodeSyncKeys(value())).toBeNull();
    expect(await decodeSyncKeys(await protectSecret(value()))).toBeNull();
  });
});
