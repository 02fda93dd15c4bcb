// AI descriptions of attachment images: kept on the attachment's row (and in
// its vault metadata), with a cache for the page's lifetime keyed by the
// image's markdown URL.
import { describeImage } from '../ai/prompts';
import { imageUrlsIn, replaceImages } from '../ai/searchText';
import { getDb } from '../data/db';
import { toBase64 } from '../text/bytes';
import { exportAttachmentMeta } from '../vault/lazyExport';
import { writeKeys, writeThrough } from '../vault/writeThrough';

const imageDescriptionCache = new Map<string, string>();

export function forgetDescription(url: string): void {
  imageDescriptionCache.delete(url);
}

export async function setAttachmentDescription(id: string, text: string): Promise<void> {
  const db = await getDb();
  await db.execute('UPDATE attachments SET description = ? WHERE id = ?', [text, id]);
  await writeThrough(() => exportAttachmentMeta(id), writeKeys.attachment(id));
}

/** Stored descriptions by image URL ("/attachments/…"); blank ones are left out. */
export async function getAttachmentDescriptions(urls: readonly string[]): Promise<Map<string, string>> {
  const found = new Map<string, string>();
  const paths = [...new Set(urls)].map((url) => url.replace(/^\//, ''));
  if (paths.length === 0) return found;
  const db = await getDb();
  const rows = await db.select<{ display_path: string; description: string | null }[]>(
    `SELECT display_path, description FROM attachments WHERE display_path IN (${paths.map(() => '?').join(', ')})`,
    paths,
  );
  for (const row of rows) {
    const text = row.description?.trim();
    if (text) found.set('/' + row.display_path, text);
  }
  return found;
}

/** The blob as a data URL, for the vision request. */
async function dataUrlOf(blob: Blob): Promise<string> {
  const bytes = new Uint8Array(await blob.arrayBuffer());
  return `data:${blob.type || 'application/octet-stream'};base64,${toBase64(bytes)}`;
}

/** Asks the AI for a new image's description without waiting; an SVG gets none, and failures are dropped. */
export function describeInBackground(id: string, url: string, blob: Blob): void {
  if (blob.type === 'image/svg+xml') return;
  void (async () => {
    const text = (await describeImage(await dataUrlOf(blob))).trim();
    if (!text) return;
    await setAttachmentDescription(id, text);
    imageDescriptionCache.set(url, text);
  })().catch(() => undefined);
}

/** The description of the image at `url`, made from `src` (its asset URL) when none is stored yet. */
export async function getImageDescription(url: string, src: string): Promise<string> {
  const cached = imageDescriptionCache.get(url);
  if (cached) return cached;
  const stored = (await getAttachmentDescriptions([url])).get(url);
  if (stored) {
    imageDescriptionCache.set(url, stored);
    return stored;
  }
  let blob: Blob;
  try {
    const response = await fetch(src);
    if (!response.ok) throw new Error(String(response.status));
    blob = await response.blob();
  } catch {
    throw new Error('이미지를 읽을 수 없습니다');
  }
  if (blob.type === 'image/svg+xml' || /\.svg$/i.test(url)) throw new Error('SVG는 설명 생성을 지원하지 않습니다');
  const text = (await describeImage(await dataUrlOf(blob))).trim();
  if (!text) throw new Error('설명을 생성하지 못했습니다');
  const id = /\/([0-9a-f]{16})\.[A-Za-z0-9]+$/.exec(url)?.[1];
  if (id) await setAttachmentDescription(id, text);
  imageDescriptionCache.set(url, text);
  return text;
}

/** The cached descriptions of the markdown's images, one per line. */
export function imageDescriptionsText(markdown: string): string {
  return [...new Set(imageUrlsIn(markdown))]
    .map((url) => imageDescriptionCache.get(url))
    .filter((text): text is string => Boolean(text))
    .join('\n');
}

/** The text for AI prompts: each image becomes its description, loaded from the database when not cached. */
export async function replaceImagesWithDescriptions(markdown: string): Promise<string> {
  const urls = imageUrlsIn(markdown);
  if (urls.length === 0) return replaceImages(markdown);
  const missing = urls.filter((url) => !imageDescriptionCache.has(url));
  if (missing.length > 0) {
    try {
      for (const [url, text] of await getAttachmentDescriptions(missing)) imageDescriptionCache.set(url, text);
    } catch {
      // Without stored descriptions the images just drop out of the text.
    }
  }
  return replaceImages(markdown, (url) => imageDescriptionCache.get(url));
}
