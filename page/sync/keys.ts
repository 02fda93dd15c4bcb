// Sync keys: derived once from the sync id and passkey the user types, stored
// protected in the setting `sync_keys`, and used to name files on the server
// without revealing their paths. The passkey itself is never stored.
import { protectSecret, unprotectSecret } from '../platform/secrets';
import { fromBase64, hkdfSha256, sha256, toBase64, toHex, utf8, type Bytes } from '../text/bytes';

// Changing either prefix makes every existing account unreachable.
export const SYNC_SALT_PREFIX = 'tarnwickle-pair-q3|';
export const ACCOUNT_ID_PREFIX = 'lumo|';
export const PBKDF2_ITERATIONS = 600_000;

export interface SyncKeys {
  /** 64 lowercase hex characters; names the account on the server. */
  accountId: string;
  /** 64 lowercase hex characters; the bearer token of authorised requests. */
  authKey: string;
  /** 32 bytes; AES-256-GCM key of the envelopes. */
  encKeyRaw: Bytes;
  /** 32 bytes; HMAC-SHA256 key of the file ids. */
  pathKeyRaw: Bytes;
}

/**
 * Derives the keys of an account. The caller passes the id trimmed and the
 * passkey exactly as typed. Slow on purpose (PBKDF2, 600000 rounds): call it
 * when connecting only, never per file or at start.
 */
export async function deriveSyncKeys(id: string, passkey: string): Promise<SyncKeys> {
  const salt = await sha256(utf8(SYNC_SALT_PREFIX + id));
  const passkeyKey = await crypto.subtle.importKey('raw', utf8(passkey), 'PBKDF2', false, ['deriveBits']);
  const master = new Uint8Array(
    await crypto.subtle.deriveBits({ name: 'PBKDF2', hash: 'SHA-256', salt, iterations: PBKDF2_ITERATIONS }, passkeyKey, 256),
  );
  const [encKeyRaw, authKey, pathKeyRaw] = await Promise.all([
    hkdfSha256(master, 'enc'),
    hkdfSha256(master, 'auth'),
    hkdfSha256(master, 'path'),
  ]);
  const accountId = toHex(await sha256(utf8(ACCOUNT_ID_PREFIX + id)));
  return { accountId, authKey: toHex(authKey), encKeyRaw, pathKeyRaw };
}

/** The stored form: base64 of the compact JSON, protected for this user. */
export async function encodeSyncKeys(keys: SyncKeys): Promise<string> {
  const json = JSON.stringify({
    v: 1,
    accountId: keys.accountId,
    authKey: keys.authKey,
    encKey: toBase64(keys.encKeyRaw),
    pathKey: toBase64(keys.pathKeyRaw),
  });
  return protectSecret(toBase64(utf8(json)));
}

const HEX_64 = /^[0-9a-f]{64}$/;

/**
 * Reads the stored form back; none for anything damaged or foreign, so sync
 * then counts as not configured. Never throws. Keys of the wrong length are
 * refused here: a short path key would silently name every file differently.
 */
export async function decodeSyncKeys(text: string): Promise<SyncKeys | null> {
  try {
    const encoded = await unprotectSecret(text);
    const json = new TextDecoder('utf-8', { fatal: true }).decode(fromBase64(encoded));
    const stored = JSON.parse(json) as Record<string, unknown>;
    if (stored?.v !== 1) return null;
    const { accountId, authKey, encKey, pathKey } = stored;
    if (typeof accountId !== 'string' || !HEX_64.test(accountId)) return null;
    if (typeof authKey !== 'string' || !HEX_64.test(authKey)) return null;
    if (typeof encKey !== 'string' || typeof pathKey !== 'string') return null;
    const encKeyRaw = fromBase64(encKey);
    const pathKeyRaw = fromBase64(pathKey);
    if (encKeyRaw.length !== 32 || pathKeyRaw.length !== 32) return null;
    return { accountId, authKey, encKeyRaw, pathKeyRaw };
  } catch {
    return null;
  }
}

const pathKeys = new WeakMap<SyncKeys, Promise<CryptoKey>>();

function pathKeyOf(keys: SyncKeys): Promise<CryptoKey> {
  let key = pathKeys.get(keys);
  if (!key) {
    key = crypto.subtle.importKey('raw', keys.pathKeyRaw, { name: 'HMAC', hash: 'SHA-256' }, false, ['sign']);
    pathKeys.set(keys, key);
  }
  return key;
}

/** The name under which the server stores a vault path: HMAC-SHA256 hex. */
export async function fileIdFor(keys: SyncKeys, rel: string): Promise<string> {
  return toHex(new Uint8Array(await crypto.subtle.sign('HMAC', await pathKeyOf(keys), utf8(rel))));
}
