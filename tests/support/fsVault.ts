// The native vault over a temporary folder in Node tests, both as the sync
// engine sees it (page/sync/syncVault.ts) and, through installOn, as the
// native vault commands on a fake shell for the page's vault layer: atomic
// writes, scans that skip ".part" files and links, strict UTF-8 reads, the
// attachment store's path rules and its "이미 존재" refusal, and a watcher
// that reports changed paths (folders it creates included) in debounced,
// sorted batches, on the shell as "vault-changed". File times follow the
// test's clock (Date.now, fake timers included), so one clock rules a test.
import { createHash } from 'node:crypto';
import { existsSync, lstatSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, renameSync, rmSync, statSync, unlinkSync, utimesSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, relative, sep } from 'node:path';
import type { HeldHashes, VaultFileEntry, VaultFileMeta, VaultReadFile } from '../../page/vault/commands';
import type { SyncVault } from '../../page/sync/syncVault';
import { afterEach, beforeEach } from 'vitest';
import type { FakeShell } from './fakeShell';

const DEBOUNCE_MS = 500;
const ATTACHMENT_PATH = /^\d{4}-\d{2}\/[0-9a-f]{16}(\.orig)?\.(png|jpg|gif|svg|jpeg|webp)$/;

export class FsVault implements SyncVault {
  private readonly listeners = new Set<(paths: string[]) => void>();
  private readonly changed = new Set<string>();
  /** Last modification time given per path: a real file system's clock (ns) never repeats one. */
  private readonly lastMtime = new Map<string, number>();
  private timer: ReturnType<typeof setTimeout> | undefined;
  /** Every path whose text "vault_read_files" or "vault_read_part" read, in order: what a batch read and re-read. */
  readonly reads: string[] = [];

  constructor(readonly root: string) {
    for (const dir of ['notes', 'attachments', '.corviknote/tombstones', '.corviknote/cards']) mkdirSync(join(root, dir), { recursive: true });
  }

  static create(): FsVault {
    return new FsVault(mkdtempSync(join(tmpdir(), 'nilk-vault-')));
  }

  dispose(): void {
    clearTimeout(this.timer);
    this.listeners.clear();
    rmSync(this.root, { recursive: true, force: true });
  }

  // --- the commands -------------------------------------------------------------

  async scan(): Promise<VaultFileMeta[]> {
    const files: VaultFileMeta[] = [];
    const walk = (dir: string) => {
      for (const name of readdirSync(dir)) {
        const full = join(dir, name);
        const stat = lstatSync(full);
        if (stat.isSymbolicLink()) continue;
        if (stat.isDirectory()) walk(full);
        else if (!name.endsWith('.part')) files.push(this.meta(full));
      }
    };
    walk(this.root);
    return files;
  }

  async readEntries(rels: string[]): Promise<(VaultFileEntry | null)[]> {
    return rels.map((rel) => {
      const text = this.readText(rel);
      return text === null ? null : { ...this.meta(this.path(rel)), rel, text };
    });
  }

  /** "vault_read_files": per path null (missing), its text with the SHA-256 of its bytes, or why it was not read. */
  readFiles(rels: string[], maxSize: number): (VaultReadFile | null)[] {
    return rels.map((rel) => {
      let full: string;
      try {
        full = this.path(rel);
      } catch (error) {
        return { rel, mtime_ms: 0, size: 0, error: String(error) };
      }
      if (!existsSync(full)) return null;
      const meta = { ...this.meta(full), rel };
      if (meta.size > maxSize) return { ...meta, error: `파일이 너무 큽니다(${rel}): ${meta.size}바이트, 한도 ${maxSize}바이트` };
      this.reads.push(rel);
      try {
        const text = this.readText(rel)!;
        return { ...meta, text, hash: createHash('sha256').update(readFileSync(full)).digest('hex') };
      } catch (error) {
        return { ...meta, error: String(error) };
      }
    });
  }

  /** "vault_read_part": up to `maxBytes` bytes from `offset`, cut back to a whole UTF-8 character; null for a missing file. */
  readPart(rel: string, offset: number, maxBytes: number): (VaultFileEntry & { next: number | null }) | null {
    const full = this.path(rel);
    if (!existsSync(full)) return null;
    const bytes = readFileSync(full);
    this.reads.push(rel);
    let end = Math.min(bytes.length, offset + Math.max(maxBytes, 4));
    if (end < bytes.length) while (end > offset && (bytes[end]! & 0xc0) === 0x80) end--;
    try {
      const text = new TextDecoder('utf-8', { fatal: true, ignoreBOM: true }).decode(bytes.subarray(offset, end));
      return { ...this.meta(full), rel, text, next: end < bytes.length ? end : null };
    } catch (error) {
      throw `파일 읽기 실패(${rel}): ${(error as Error).message}`;
    }
  }

  /** "vault_scan_changes": against `vault_index` of the page's database, read through the shell's SQL facility. */
  async scanChanges(): Promise<{ changed: string[]; missing: string[] }> {
    const rows = (await window.__NILK__!.invoke('plugin:sql|select', {
      db: 'sqlite:corvik-note.db',
      query: 'SELECT rel_path, mtime_ms, size FROM vault_index',
      values: [],
    })) as { rel_path: string; mtime_ms: number; size: number }[];
    const indexed = new Map(rows.map((row) => [row.rel_path, row]));
    const changed: string[] = [];
    for (const file of await this.scan()) {
      const row = indexed.get(file.rel);
      indexed.delete(file.rel);
      if ((!row || row.mtime_ms !== file.mtime_ms || row.size !== file.size) && /\.(md|json)$/.test(file.rel)) changed.push(file.rel);
    }
    return { changed, missing: [...indexed.keys()] };
  }

  /** "vault_write_many": in order until the first failure. */
  writeMany(files: { rel: string; content: string }[]): { written: VaultFileMeta[]; error: string | null } {
    const written: VaultFileMeta[] = [];
    for (const { rel, content } of files) {
      try {
        written.push({ ...this.write(rel, Buffer.from(content, 'utf8')), rel });
      } catch (error) {
        return { written, error: String(error) };
      }
    }
    return { written, error: null };
  }

  /** "vault_read": the text, null for a missing file; bytes that are not UTF-8 fail. */
  readText(rel: string): string | null {
    const full = this.path(rel);
    if (!existsSync(full)) return null;
    try {
      return new TextDecoder('utf-8', { fatal: true, ignoreBOM: true }).decode(readFileSync(full));
    } catch (error) {
      throw `파일 읽기 실패(${rel}): ${(error as Error).message}`;
    }
  }

  async readBytes(rel: string): Promise<Uint8Array<ArrayBuffer> | null> {
    const full = this.path(rel);
    if (!existsSync(full)) return null;
    try {
      return new Uint8Array(readFileSync(full));
    } catch (error) {
      throw `파일 읽기 실패: ${(error as Error).message}`;
    }
  }

  /** "vault_write"; with `held`, only over a file holding one of those texts (null: none), else null. */
  async writeText(rel: string, content: string, held?: HeldHashes): Promise<VaultFileMeta | null> {
    if (held && !this.holds(rel, held)) return null;
    return this.write(rel, Buffer.from(content, 'utf8'));
  }

  /** "vault_delete"; with `held`, a file holding other text (or no regular file) stays: false. */
  async remove(rel: string, held?: HeldHashes): Promise<boolean> {
    const full = this.path(rel);
    if (!existsSync(full)) return true;
    if (held && !this.holds(rel, held)) return false;
    unlinkSync(full);
    this.report(rel);
    return true;
  }

  /**
   * "vault_delete_dir": the directory with everything below it; a missing one
   * is no failure. With `held` (texts by path), a file below that does not
   * hold its texts stays with its directories; answers those left.
   */
  removeDir(rel: string, held?: Readonly<Record<string, HeldHashes>>): string[] {
    const full = this.path(rel);
    if (!existsSync(full)) return [];
    const below = [...this.snapshot().keys()].filter((path) => path.startsWith(`${rel}/`));
    if (!held) {
      rmSync(full, { recursive: true });
      for (const path of [rel, ...below]) this.report(path);
      return [];
    }
    const left = below.filter((path) => !path.endsWith('.part') && !(held[path] && this.holds(path, held[path])));
    for (const path of below.filter((path) => !left.includes(path))) {
      unlinkSync(this.path(path));
      this.report(path);
    }
    const removeEmpty = (dir: string): boolean => {
      const emptied = readdirSync(dir).map((name) => statSync(join(dir, name)).isDirectory() && removeEmpty(join(dir, name)));
      if (emptied.every(Boolean)) rmSync(dir, { recursive: true });
      return emptied.every(Boolean);
    };
    removeEmpty(full);
    return left;
  }

  /** "vault_rename": moves a file or directory, creating the target's parents; with `held`, only while `heldAt` holds one of those texts. */
  rename(from: string, to: string, held?: HeldHashes, heldAt = from): boolean {
    const source = this.path(from);
    const target = this.path(to);
    if (held && !this.holds(heldAt, held)) return false;
    if (!existsSync(source)) throw `이동 실패(${from} → ${to}): no such file or directory`;
    mkdirSync(dirname(target), { recursive: true });
    renameSync(source, target);
    this.report(from);
    this.report(to);
    return true;
  }

  /** What stands at `rel` is one of `held`: a regular file with one of those texts, or none where null is held. */
  private holds(rel: string, held: HeldHashes): boolean {
    const full = this.path(rel);
    if (!existsSync(full)) return held.includes(null);
    return lstatSync(full).isFile() && held.includes(createHash('sha256').update(readFileSync(full)).digest('hex'));
  }

  async saveAttachment(pathInAttachments: string, bytes: Uint8Array): Promise<void> {
    if (!ATTACHMENT_PATH.test(pathInAttachments)) throw `잘못된 첨부 경로입니다: ${pathInAttachments}`;
    if (bytes.length === 0) throw '빈 파일은 저장할 수 없습니다';
    if (existsSync(this.path(`attachments/${pathInAttachments}`))) throw '동일한 이름의 첨부가 이미 존재합니다';
    this.write(`attachments/${pathInAttachments}`, Buffer.from(bytes));
  }

  async onChanged(listener: (paths: string[]) => void): Promise<() => void> {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  /**
   * Answers the native vault commands on `shell` from this folder, and sends
   * the watcher's batches to the page as "vault-changed". A temporary vault
   * holds no attachments of older versions, so there is nothing to migrate.
   */
  installOn(shell: FakeShell): void {
    shell.handle('vault_root', () => this.root);
    shell.handle('vault_read', ({ rel }) => this.readText(rel as string));
    shell.handle('vault_read_entries', ({ rels }) => this.readEntries(rels as string[]));
    shell.handle('vault_read_bytes', async ({ rel }) => {
      const bytes = await this.readBytes(rel as string);
      if (bytes === null) throw `파일이 없습니다: ${String(rel)}`;
      return bytes.buffer;
    });
    shell.handle('vault_write', ({ rel, content, held }) => this.writeText(rel as string, content as string, held as HeldHashes | undefined));
    shell.handle('vault_scan', () => this.scan());
    shell.handle('vault_delete', async ({ rel, held }) => {
      const gone = await this.remove(rel as string, held as HeldHashes | undefined);
      return held ? gone : null;
    });
    shell.handle('vault_delete_dir', ({ rel, held }) => {
      const left = this.removeDir(rel as string, held as Record<string, HeldHashes> | undefined);
      return held ? left : null;
    });
    shell.handle('vault_rename', ({ from, to, held, held_at }) => {
      const moved = this.rename(from as string, to as string, held as HeldHashes | undefined, (held_at as string | undefined) ?? (from as string));
      return held ? moved : null;
    });
    shell.handle('vault_migrate_attachments', () => false);
    shell.handle('vault_write_many', ({ files }) => this.writeMany(files as { rel: string; content: string }[]));
    shell.handle('vault_delete_many', async ({ rels, held }) => {
      const left: string[] = [];
      for (const [index, rel] of (rels as string[]).entries()) {
        if (!(await this.remove(rel, (held as HeldHashes[] | undefined)?.[index]))) left.push(rel);
      }
      return held ? left : null;
    });
    shell.handle('vault_read_files', ({ rels, max_size }) => this.readFiles(rels as string[], max_size as number));
    shell.handle('vault_read_part', ({ rel, offset, max_bytes }) => this.readPart(rel as string, offset as number, max_bytes as number));
    shell.handle('vault_scan_changes', () => this.scanChanges());
    this.listeners.add((paths) => shell.emitToPage('vault-changed', paths));
  }

  // --- what the user or another program does ------------------------------------

  /** Writes a file as the page's export or another program would; `unseen` escapes the watcher. */
  edit(rel: string, content: string | Uint8Array, { unseen = false } = {}): VaultFileMeta {
    return this.write(rel, typeof content === 'string' ? Buffer.from(content, 'utf8') : Buffer.from(content), unseen);
  }

  delete(rel: string): void {
    unlinkSync(this.path(rel));
    this.report(rel);
  }

  /** Every file of the vault: path → bytes. */
  snapshot(): Map<string, Buffer> {
    const files = new Map<string, Buffer>();
    const walk = (dir: string) => {
      for (const name of readdirSync(dir)) {
        const full = join(dir, name);
        if (statSync(full).isDirectory()) walk(full);
        else files.set(relative(this.root, full).split(sep).join('/'), readFileSync(full));
      }
    };
    walk(this.root);
    return files;
  }

  text(rel: string): string | null {
    const full = this.path(rel);
    return existsSync(full) ? readFileSync(full, 'utf8') : null;
  }

  // --- inside -------------------------------------------------------------------

  private path(rel: string): string {
    const parts = rel.split('/');
    if (!rel || rel.includes('\\') || rel.startsWith('/') || rel.includes('\0') || parts.some((p) => !p || p === '.' || p === '..')) {
      throw `잘못된 vault 경로입니다: ${rel}`;
    }
    return join(this.root, ...parts);
  }

  private meta(full: string): VaultFileMeta {
    const stat = statSync(full);
    return { rel: relative(this.root, full).split(sep).join('/'), mtime_ms: Math.floor(stat.mtimeMs), size: stat.size };
  }

  private write(rel: string, bytes: Buffer, unseen = false): VaultFileMeta {
    const full = this.path(rel);
    const created = mkdirSync(dirname(full), { recursive: true });
    if (created && !unseen) {
      // the watcher reports each folder it sees appear
      for (let dir = dirname(full); dir.length >= created.length; dir = dirname(dir)) this.report(relative(this.root, dir).split(sep).join('/'));
    }
    writeFileSync(`${full}.part`, bytes);
    const mtimeMs = Math.max(Date.now(), (this.lastMtime.get(rel) ?? 0) + 1);
    this.lastMtime.set(rel, mtimeMs);
    // Set in the middle of the millisecond: seconds as a float lose precision
    // on the way to nanoseconds, and about half the whole values read back
    // one millisecond early.
    const seconds = (mtimeMs + 0.5) / 1000;
    utimesSync(`${full}.part`, seconds, seconds);
    renameSync(`${full}.part`, full);
    if (!unseen) this.report(rel);
    return this.meta(full);
  }

  private report(rel: string): void {
    this.changed.add(rel);
    clearTimeout(this.timer);
    this.timer = setTimeout(() => {
      const batch = [...this.changed].sort((a, b) => Buffer.compare(Buffer.from(a), Buffer.from(b)));
      this.changed.clear();
      for (const listener of this.listeners) listener(batch);
    }, DEBOUNCE_MS);
  }
}

/**
 * For a test file on a fake shell (useSqlFacility's): a fresh temporary vault
 * answering the native vault commands in each test, removed after it.
 *
 *   const { shell } = useSqlFacility();
 *   const vault = useFsVault(shell);   // vault() is this test's FsVault
 */
export function useFsVault(shell: FakeShell): () => FsVault {
  let current: FsVault | undefined;
  beforeEach(() => {
    current = FsVault.create();
    current.installOn(shell);
  });
  afterEach(() => {
    current?.dispose();
    current = undefined;
  });
  return () => {
    if (!current) throw new Error('the vault exists only inside a test');
    return current;
  };
}
