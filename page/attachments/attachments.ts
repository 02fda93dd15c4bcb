// Image attachments of memos: stored in the vault's "attachments" folder
// through the native store, recorded in the database and the vault, and
// deleted once no memo refers to them any more.
import { getDb } from '../data/db';
import { convertFileSrc } from '../platform/asset';
import { invoke } from '../platform/ipc';
import { getVaultRoot, vaultDelete } from '../vault/commands';
import { exportAttachmentMeta } from '../vault/lazyExport';
import { writeKeys, writeThrough } from '../vault/writeThrough';
import { deleteVaultIndex } from '../vault/vaultIndex';
import { newUid } from '../vault/uid';
import { describeInBackground, forgetDescription } from './descriptions';
import { IMAGE_EXTENSIONS, MAX_ATTACHMENT_BYTES, MAX_IMAGE_WIDTH } from './imageTypes';
import { normalizeImage, type NormalizedImage } from './normalizeImage';

export const ATTACHMENT_URL_PATTERN = /^\/attachments\/\d{4}-\d{2}\/[0-9a-f]{16}\.[A-Za-z0-9]+$/;

export interface AttachmentRecord {
  id: string;
  item_id: number | null;
  original_name: string;
  mime: string;
  size_bytes: number;
  width: number | null;
  height: number | null;
  display_path: string;
  original_path: string | null;
  display_size_bytes: number;
  display_width: number | null;
  display_height: number | null;
}

export const newAttachmentId = newUid;

/** The current local year and month, "YYYY-MM". */
export function monthFolder(now: Date = new Date()): string {
  return `${now.getFullYear()}-${String(now.getMonth() + 1).padStart(2, '0')}`;
}

/** The alt text of an image's markdown: its file name without what would end the markup. */
export function attachmentAlt(name: string): string {
  return name.replace(/[[\]\\\n\r]/g, ' ').trim() || 'image';
}

export function attachmentMarkdown(name: string, rel: string): string {
  return `![${attachmentAlt(name)}](/attachments/${rel})`;
}

/** Stores one file below "attachments/" through the native store; rejects with its message. */
export async function saveAttachmentFile(rel: string, blob: Blob): Promise<void> {
  await invoke('save_attachment', await blob.arrayBuffer(), { headers: { 'rel-path': rel } });
}

export async function insertAttachment(record: AttachmentRecord): Promise<void> {
  const db = await getDb();
  await db.execute(
    `INSERT INTO attachments (id, item_id, original_name, mime, size_bytes, width, height, display_path, original_path,
       display_size_bytes, display_width, display_height) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)`,
    [
      record.id,
      record.item_id,
      record.original_name,
      record.mime,
      record.size_bytes,
      record.width,
      record.height,
      record.display_path,
      record.original_path,
      record.display_size_bytes,
      record.display_width,
      record.display_height,
    ],
  );
  await writeThrough(() => exportAttachmentMeta(record.id), writeKeys.attachment(record.id));
}

/**
 * An SVG is stored first and decoded from its file, as the shell serves it:
 * without the document type declaration, whose nested entities, decoded from
 * the pasted file itself, would hold the page for good. One that does not
 * decode so is deleted again and refused.
 */
async function storeSvg(file: File, displayRel: string, maxWidth: number): Promise<NormalizedImage> {
  await saveAttachmentFile(displayRel, file);
  try {
    const root = (await getVaultRoot()).replace(/\/$/, '');
    return await normalizeImage(file, maxWidth, convertFileSrc(`${root}/attachments/${displayRel}`));
  } catch (error) {
    await vaultDelete(`attachments/${displayRel}`).catch(() => undefined);
    throw error;
  }
}

/** Stores a pasted or dropped image and answers the markdown that shows it. */
export async function attachImageFile(file: File, name: string, itemId: number | null, maxWidth = MAX_IMAGE_WIDTH): Promise<string> {
  const ext = IMAGE_EXTENSIONS[file.type];
  if (!Object.hasOwn(IMAGE_EXTENSIONS, file.type)) throw new Error('지원하지 않는 이미지 형식입니다: ' + (file.type || '알 수 없음'));
  // Refused before decoding: the native store would refuse it anyway.
  if (file.size > MAX_ATTACHMENT_BYTES) throw new Error('이미지가 너무 큽니다 (최대 50MB)');
  const id = newAttachmentId();
  const month = monthFolder();
  const displayRel = `${month}/${id}.${ext}`;
  const svg = file.type === 'image/svg+xml';
  const image = svg ? await storeSvg(file, displayRel, maxWidth) : await normalizeImage(file, maxWidth);
  const originalRel = image.originalBlob ? `${month}/${id}.orig.${ext}` : null;
  if (!svg) await saveAttachmentFile(displayRel, image.displayBlob);
  if (image.originalBlob && originalRel) await saveAttachmentFile(originalRel, image.originalBlob);
  await insertAttachment({
    id,
    item_id: itemId,
    original_name: name,
    mime: file.type,
    size_bytes: file.size,
    width: image.width,
    height: image.height,
    display_path: `attachments/${displayRel}`,
    original_path: originalRel ? `attachments/${originalRel}` : null,
    display_size_bytes: image.displayBlob.size,
    display_width: image.displayWidth,
    display_height: image.displayHeight,
  });
  describeInBackground(id, `/attachments/${displayRel}`, image.displayBlob);
  return attachmentMarkdown(name, displayRel);
}

export interface DeleteOptions {
  /** The text being edited, already without the image. */
  currentText?: string;
  excludeItemId?: number;
}

/** Deletes the attachment's files and row when no text refers to it any more; true when deleted. */
export async function deleteAttachmentIfUnused(url: string, options: DeleteOptions = {}): Promise<boolean> {
  if (!ATTACHMENT_URL_PATTERN.test(url)) return false;
  if (options.currentText?.includes(url)) return false;
  const db = await getDb();
  // LIKE's wildcards cannot occur in a URL of the pattern above.
  const [{ c }] = await db.select<{ c: number }[]>('SELECT COUNT(*) AS c FROM project_items WHERE content LIKE ? AND id != ?', [
    `%${url}%`,
    options.excludeItemId ?? -1,
  ]);
  if (c > 0) return false;
  const displayPath = url.slice(1);
  const metaPath = displayPath.replace(/\.[A-Za-z0-9]+$/, '.json');
  for (const rel of [displayPath, displayPath.replace(/\.([A-Za-z0-9]+)$/, '.orig.$1'), metaPath]) {
    await vaultDelete(rel).catch(() => undefined);
  }
  await deleteVaultIndex(metaPath).catch(() => undefined);
  await db.execute('DELETE FROM attachments WHERE display_path = ?', [displayPath]);
  forgetDescription(url);
  return true;
}
