// Byte helpers: UTF-8, hex and base64 forms, the SHA-256 of a text (vault
// index, sync, embeddings) and the hashes that sync's key derivation builds
// on. The cryptography is the web view's WebCrypto, but for the SHA-256 of a
// text handed over in parts, which WebCrypto cannot take in steps.
import { sha256 as sha256Steps } from '@noble/hashes/sha2.js';

/** Bytes that WebCrypto accepts (an ArrayBuffer-backed view). */
export type Bytes = Uint8Array<ArrayBuffer>;

const encoder = new TextEncoder();

export function utf8(text: string): Bytes {
  return encoder.encode(text) as Bytes;
}

/** Lowercase hex, two digits per byte. */
export function toHex(bytes: Uint8Array): string {
  let out = '';
  for (const byte of bytes) out += byte.toString(16).padStart(2, '0');
  return out;
}

/** Standard base64 (RFC 4648) with padding. */
export function toBase64(bytes: Uint8Array): string {
  let binary = '';
  // Chunks keep String.fromCharCode under the engine's argument limit.
  for (let i = 0; i < bytes.length; i += 0x8000) {
    binary += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  }
  return btoa(binary);
}

/** Decodes standard base64; throws on text that is not base64. */
export function fromBase64(text: string): Bytes {
  const binary = atob(text);
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
  return bytes;
}

export async function sha256(bytes: Bytes): Promise<Bytes> {
  return new Uint8Array(await crypto.subtle.digest('SHA-256', bytes));
}

const HKDF_SALT = new Uint8Array(32);

/** HKDF-SHA256 with a salt of 32 zero bytes and a UTF-8 info text; 32 bytes out. */
export async function hkdfSha256(keyMaterial: Bytes, info: string): Promise<Bytes> {
  const key = await crypto.subtle.importKey('raw', keyMaterial, 'HKDF', false, ['deriveBits']);
  const bits = await crypto.subtle.deriveBits({ name: 'HKDF', hash: 'SHA-256', salt: HKDF_SALT, info: utf8(info) }, key, 256);
  return new Uint8Array(bits);
}

export function concatBytes(...parts: Uint8Array[]): Bytes {
  const out = new Uint8Array(parts.reduce((n, part) => n + part.length, 0));
  let offset = 0;
  for (const part of parts) {
    out.set(part, offset);
    offset += part.length;
  }
  return out;
}

/** Lowercase hex SHA-256 of a text's UTF-8 bytes. */
export async function sha256Hex(text: string): Promise<string> {
  return toHex(await sha256(utf8(text)));
}

/** The SHA-256 of a text taken in parts, without the whole in memory at once. */
export interface TextHash {
  /** Takes the next part; a part must end on a whole character. */
  add(part: string): void;
  /** Lowercase hex of the parts' UTF-8 bytes in order: `sha256Hex` of their join. */
  hex(): string;
}

export function textHash(): TextHash {
  const state = sha256Steps.create();
  return {
    add: (part) => void state.update(utf8(part)),
    hex: () => toHex(state.digest()),
  };
}
