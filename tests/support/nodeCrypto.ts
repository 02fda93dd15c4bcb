// The sync key derivation and envelope written a second time with Node's own
// crypto module, straight from the format description, so that tests check the
// page's WebCrypto code against an independent computation.
import { createCipheriv, createDecipheriv, createHash, createHmac, hkdfSync, pbkdf2Sync } from 'node:crypto';

export interface NodeKeys {
  accountId: string;
  authKey: string;
  encKeyRaw: Buffer;
  pathKeyRaw: Buffer;
}

export function nodeDeriveKeys(id: string, passkey: string): NodeKeys {
  const salt = createHash('sha256').update(`tarnwickle-pair-q3|${id}`, 'utf8').digest();
  const master = pbkdf2Sync(Buffer.from(passkey, 'utf8'), salt, 600_000, 32, 'sha256');
  const hkdf = (info: string) => Buffer.from(hkdfSync('sha256', master, Buffer.alloc(32), Buffer.from(info, 'utf8'), 32));
  return {
    accountId: createHash('sha256').update(`lumo|${id}`, 'utf8').digest('hex'),
    authKey: hkdf('auth').toString('hex'),
    encKeyRaw: hkdf('enc'),
    pathKeyRaw: hkdf('path'),
  };
}

export function nodeFileId(pathKey: Uint8Array, rel: string): string {
  return createHmac('sha256', pathKey).update(rel, 'utf8').digest('hex');
}

/** Seals any plaintext (a well-formed one or not) the way the envelope does. */
export function nodeSealPlaintext(encKey: Uint8Array, fileId: string, plaintext: Uint8Array, iv = Buffer.alloc(12, 7)): Buffer {
  const cipher = createCipheriv('aes-256-gcm', encKey, iv);
  cipher.setAAD(Buffer.from(fileId, 'utf8'));
  const sealed = Buffer.concat([cipher.update(plaintext), cipher.final()]);
  return Buffer.concat([iv, sealed, cipher.getAuthTag()]);
}

/** The plaintext of an envelope: header length (LE), header JSON, body. */
export function nodeEnvelopePlaintext(header: string, body: Uint8Array): Buffer {
  const headerBytes = Buffer.from(header, 'utf8');
  const length = Buffer.alloc(4);
  length.writeUInt32LE(headerBytes.length);
  return Buffer.concat([length, headerBytes, body]);
}

/** Opens an envelope: its header (JSON text) and body; throws when it does not authenticate. */
export function nodeOpenEnvelope(encKey: Uint8Array, fileId: string, blob: Uint8Array): { header: string; body: Buffer } {
  const bytes = Buffer.from(blob);
  const decipher = createDecipheriv('aes-256-gcm', encKey, bytes.subarray(0, 12));
  decipher.setAAD(Buffer.from(fileId, 'utf8'));
  decipher.setAuthTag(bytes.subarray(bytes.length - 16));
  const plaintext = Buffer.concat([decipher.update(bytes.subarray(12, bytes.length - 16)), decipher.final()]);
  const headerLength = plaintext.readUInt32LE(0);
  return { header: plaintext.subarray(4, 4 + headerLength).toString('utf8'), body: plaintext.subarray(4 + headerLength) };
}
