// Which image files become attachments, and under which file extension.

export const IMAGE_EXTENSIONS: Readonly<Record<string, string>> = {
  'image/png': 'png',
  'image/jpeg': 'jpg',
  'image/webp': 'webp',
  'image/gif': 'gif',
  'image/svg+xml': 'svg',
};

/** Re-encoded when too wide; GIF (animation) and SVG (vector) never are. */
export const RESIZABLE_IMAGE_TYPES: ReadonlySet<string> = new Set(['image/png', 'image/jpeg', 'image/webp']);

export const MAX_IMAGE_WIDTH = 1280;

/** The native store's limit; larger files are refused before anything is decoded. */
export const MAX_ATTACHMENT_BYTES = 50 * 1024 * 1024;

export function isSupportedImageType(mime: string): boolean {
  return Object.hasOwn(IMAGE_EXTENSIONS, mime);
}
