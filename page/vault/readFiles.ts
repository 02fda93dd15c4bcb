// Reading vault texts without holding the window: a call's answer crosses
// the bridge at about 50 ms per MiB, during which the page's other calls
// wait. Small files come a hundred per call, with the hashes of their texts,
// read and hashed off the window's thread, several calls at once, so that
// the first come soon and each call's files can apply while the next are
// read; a file larger than PART_BYTES comes alone, in parts of PART_BYTES,
// so that other calls and frames get their turn between the parts; its text
// stays in those parts, hashed one by one as they come. Files larger than
// MAX_IMPORT_FILE_BYTES are never read. The watcher's batches read their
// files ahead, while they gather, and parse them there (readAhead).
import { textHash } from '../text/bytes';
import { TextInParts } from '../text/textParts';
import { MAX_IMPORT_FILE_BYTES, vaultReadFiles, vaultReadPart, type VaultFileMeta, type VaultReadFile } from './commands';
import { parseVaultFile, type ParsedFile } from './parsedFile';

/** Files larger than this are read in parts of this size. */
export const PART_BYTES = 256 * 1024;

/** Paths read per call of small files. */
export const PATHS_PER_CALL = 100;

/** Calls of small files in flight at once. */
const CALLS_IN_FLIGHT = 4;

/** Times a file that changes while its parts are read is read again from its start. */
const PART_READ_TRIES = 3;

/** A file read, with the SHA-256 of its text: a large one in the parts it was read in; one read ahead parsed too. */
export interface HashedEntry extends VaultFileMeta {
  text: string | TextInParts;
  hash: string;
  parsed?: ParsedFile;
}

/** A file read in parts, or why it was not read. */
export type PartedFile = VaultFileMeta & ({ text: TextInParts; hash: string; error?: undefined } | { text?: undefined; error: string });

/** What a first read found: small files read, paths gone, files to read in parts, and those not read with why. */
export interface FirstRead {
  entries: HashedEntry[];
  missing: string[];
  large: string[];
  failed: { rel: string; error: string }[];
}

/** A file as a batch reads it ahead: as "vault_read_files" answered, and parsed when it is an item's or a folder's. */
export type AheadFile = VaultReadFile & { parsed?: ParsedFile };

/** Files read before their batch applies: per path, what the call that read it answered (undefined when it failed). */
export type ReadAhead = Map<string, Promise<AheadFile | null | undefined>>;

const chunksOf = (rels: readonly string[]) => {
  const chunks: string[][] = [];
  for (let start = 0; start < rels.length; start += PATHS_PER_CALL) chunks.push(rels.slice(start, start + PATHS_PER_CALL));
  return chunks;
};

/** Starts reading the paths into `ahead`, a hundred per call, as readSmallFiles would read them, and parsing them as they come. */
export function readAhead(ahead: ReadAhead, rels: readonly string[]): void {
  const calls: Promise<unknown>[] = [];
  for (const [at, chunk] of chunksOf(rels).entries()) {
    const answer = (calls[at - CALLS_IN_FLIGHT] ?? Promise.resolve()).then(() => vaultReadFiles(chunk, PART_BYTES));
    calls.push(answer.catch(() => undefined));
    // A call that fails leaves its paths to be read when the batch applies.
    chunk.forEach((rel, index) =>
      ahead.set(
        rel,
        answer.then(
          (files): AheadFile | null => {
            const file = files[index] ?? null;
            return file?.text === undefined ? file : { ...file, parsed: parseVaultFile(rel, file.text) };
          },
          () => undefined,
        ),
      ),
    );
  }
}

/** The chunk's files: those read ahead as they were read, the others now, in one call. */
async function readChunk(chunk: readonly string[], ahead: ReadAhead | undefined): Promise<(AheadFile | null)[]> {
  const early = await Promise.all(chunk.map((rel) => ahead?.get(rel)));
  const unread = chunk.filter((_, index) => early[index] === undefined);
  const late = new Map<string, VaultReadFile | null>();
  for (const [index, file] of (await vaultReadFiles(unread, PART_BYTES)).entries()) late.set(unread[index]!, file);
  return chunk.map((rel, index) => (early[index] === undefined ? (late.get(rel) ?? null) : early[index]!));
}

/**
 * Reads the small files, a hundred per call, in the order given; the
 * larger ones are named in `large`, unread. `onCall` gets each call's files
 * as they come, while the next calls read. Files in `ahead` are not read
 * again.
 */
export async function readSmallFiles(
  rels: readonly string[],
  onCall?: (entries: HashedEntry[]) => Promise<void>,
  ahead?: ReadAhead,
): Promise<FirstRead> {
  const chunks = chunksOf(rels);
  const answers: Promise<{ chunk: string[]; files: (AheadFile | null)[] }>[] = [];
  const ask = (chunk: string[]) => answers.push(readChunk(chunk, ahead).then((files) => ({ chunk, files })));
  chunks.slice(0, CALLS_IN_FLIGHT).forEach(ask);
  const read: FirstRead = { entries: [], missing: [], large: [], failed: [] };
  for (let next = 0; next < chunks.length; next++) {
    const { chunk, files } = await answers[next]!;
    if (next + CALLS_IN_FLIGHT < chunks.length) ask(chunks[next + CALLS_IN_FLIGHT]!);
    const tooLarge: string[] = [];
    const first = read.entries.length;
    files.forEach((file, index) => {
      if (file?.error !== undefined && file.size > PART_BYTES) (file.size > MAX_IMPORT_FILE_BYTES ? tooLarge : read.large).push(file.rel);
      else sortRead(read, chunk[index]!, file);
    });
    // Asked again with the real limit, the native side says why without reading them.
    for (const [index, file] of (await vaultReadFiles(tooLarge, MAX_IMPORT_FILE_BYTES)).entries()) sortRead(read, tooLarge[index]!, file);
    await onCall?.(read.entries.slice(first));
  }
  return read;
}

function sortRead(read: FirstRead, rel: string, file: AheadFile | PartedFile | null): void {
  if (file === null) read.missing.push(rel);
  else if (file.error !== undefined) read.failed.push({ rel, error: file.error });
  else read.entries.push({ rel, mtime_ms: file.mtime_ms, size: file.size, text: file.text, hash: file.hash, parsed: 'parsed' in file ? file.parsed : undefined });
}

/**
 * Reads one file in parts: its text in those parts, with the hash of the
 * whole taken part by part (each part is asked for before the one before it
 * is hashed); null when it is gone, or why it was not read (not UTF-8, or
 * changing all the while it was read).
 */
export async function readInParts(rel: string): Promise<PartedFile | null> {
  for (let tries = 0; tries < PART_READ_TRIES; tries++) {
    const first = await vaultReadPart(rel, 0, PART_BYTES);
    if (first === null) return null;
    const parts = [first.text];
    const hash = textHash();
    let changed = false;
    for (let next = first.next; next !== null; ) {
      const asked = vaultReadPart(rel, next, PART_BYTES);
      // Not left unhandled should hashing throw before it is awaited.
      asked.catch(() => undefined);
      hash.add(parts.at(-1)!);
      const part = await asked;
      changed = part === null || part.mtime_ms !== first.mtime_ms || part.size !== first.size;
      if (part === null || changed) break;
      parts.push(part.text);
      next = part.next;
    }
    if (!changed) {
      hash.add(parts.at(-1)!);
      return { rel, mtime_ms: first.mtime_ms, size: first.size, text: new TextInParts(parts), hash: hash.hex() };
    }
  }
  return { rel, mtime_ms: 0, size: 0, error: `파일이 읽는 동안 계속 바뀌었습니다: ${rel}` };
}

/** Every file's text, small ones first, large ones in parts. */
export async function readFiles(rels: readonly string[]): Promise<FirstRead> {
  const read = await readSmallFiles(rels);
  for (const rel of read.large) sortRead(read, rel, await readInParts(rel));
  return { ...read, large: [] };
}
