// The encrypted envelope in which a vault file travels: IV (12) + AES-256-GCM
// ciphertext + tag (16). The plaintext holds a little-endian header length,
// the header {"v":1,"rel":…} and the file's bytes. The file id is bound as
// additional data, so a blob cannot be passed off as another file's.
import { concatBytes, utf8, type Bytes } from '../text/bytes';
import type { SyncKeys } from './keys';

const IV_BYTES = 12;

export interface OpenedEnvelope {
  rel: string;
  body: Bytes;
}

const encKeys = new WeakMap<SyncKeys, Promise<CryptoKey>>();

function encKeyOf(keys: SyncKeys): Promise<CryptoKey> {
  let key = encKeys.get(keys);
  if (!key) {
    key = crypto.subtle.importKey('raw', keys.encKeyRaw, 'AES-GCM', false, ['encrypt', 'decrypt']);
    encKeys.set(keys, key);
  }
  return key;
}

/** Seals a file under a fresh random IV; two seals of one file differ. */
export async function sealEnvelope(keys: SyncKeys, fileId: string, rel: string, body: Uint8Array): Promise<Bytes> {
  const header = utf8(JSON.stringify({ v: 1, rel }));
  const length = new Uint8Array(4);
  new DataView(length.buffer).setUint32(0, header.length, true);
  const iv = crypto.getRandomValues(new Uint8Array(IV_BYTES));
  const sealed = await crypto.subtle.encrypt(
    { name: 'AES-GCM', iv, additionalData: utf8(fileId), tagLength: 128 },
    await encKeyOf(keys),
    concatBytes(length, header, body),
  );
  return concatBytes(iv, new Uint8Array(sealed));
}

/**
 * Opens a blob sealed for `fileId`. Raises "blob too short", "bad envelope
 * header", "bad envelope", or WebCrypto's error when authentication fails
 * (wrong key, altered blob, or a blob of another file id).
 */
export async function openEnvelope(keys: SyncKeys, fileId: string, blob: Uint8Array): Promise<OpenedEnvelope> {
  if (blob.length < IV_BYTES + 1) throw new Error('blob too short');
  const plain = new Uint8Array(
    await crypto.subtle.decrypt(
      { name: 'AES-GCM', iv: blob.slice(0, IV_BYTES), additionalData: utf8(fileId), tagLength: 128 },
      await encKeyOf(keys),
      blob.slice(IV_BYTES),
    ),
  );
  if (plain.length < 4) throw new Error('bad envelope header');
  const headerLength = new DataView(plain.buffer).getUint32(0, true);
  if (4 + headerLength > plain.length) throw new Error('bad envelope header');
  let header: { v?: unknown; rel?: unknown } | null;
  try {
    header = JSON.parse(new TextDecoder().decode(plain.subarray(4, 4 + headerLength)));
  } catch {
    throw new Error('bad envelope');
  }
  if (header?.v !== 1 || typeof header.rel !== 'string') throw new Error('bad envelope');
  return { rel: header.rel, body: plain.slice(4 + headerLength) };
}
