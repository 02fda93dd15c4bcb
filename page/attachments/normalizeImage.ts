// Scales a too-wide raster image down on a canvas, keeping the untouched
// file as the full-size copy. Runs in the web engine (image decoding and
// canvas encoding are the browser's).
import { RESIZABLE_IMAGE_TYPES } from './imageTypes';

export interface NormalizedImage {
  displayBlob: Blob;
  /** The untouched file, only when the display file was scaled down. */
  originalBlob: Blob | null;
  width: number | null;
  height: number | null;
  displayWidth: number | null;
  displayHeight: number | null;
}

export const UNREADABLE_IMAGE = '이미지 파일을 읽을 수 없습니다 (손상되었거나 이미지가 아닙니다)';
const JPEG_WEBP_QUALITY = 0.85;

/** Decodes the file (from `source` when given) into an image element; `release` frees it. */
async function decode(file: Blob, source?: string): Promise<{ image: HTMLImageElement; release: () => void }> {
  // An SVG may have no size of its own; a raster image always has one.
  const needsSize = file.type !== 'image/svg+xml';
  const url = source ?? URL.createObjectURL(file);
  const image = new Image();
  image.src = url;
  const release = () => {
    image.src = '';
    if (source === undefined) URL.revokeObjectURL(url);
  };
  try {
    await image.decode();
  } catch {
    release();
    throw new Error(UNREADABLE_IMAGE);
  }
  if (needsSize && (!image.naturalWidth || !image.naturalHeight)) {
    release();
    throw new Error(UNREADABLE_IMAGE);
  }
  return { image, release };
}

export function scaledSize(width: number, height: number, maxWidth: number): { width: number; height: number } {
  return { width: maxWidth, height: Math.max(1, Math.round((height * maxWidth) / width)) };
}

function encode(canvas: HTMLCanvasElement, type: string): Promise<Blob> {
  const quality = type === 'image/png' ? undefined : JPEG_WEBP_QUALITY;
  return new Promise((resolve, reject) =>
    canvas.toBlob((blob) => (blob ? resolve(blob) : reject(new Error('이미지 축소에 실패했습니다'))), type, quality),
  );
}

/**
 * A file that cannot be decoded is refused whatever its type: a text file
 * named like an image must not become an attachment that never shows.
 * `source` is where the engine loads the file from when not from the blob
 * itself: an SVG is decoded from its stored file, as the shell serves it.
 */
export async function normalizeImage(file: Blob, maxWidth: number, source?: string): Promise<NormalizedImage> {
  const { image, release } = await decode(file, source);
  try {
    const width = image.naturalWidth || null;
    const height = image.naturalHeight || null;
    const unchanged = { displayBlob: file, originalBlob: null, width, height, displayWidth: width, displayHeight: height };
    if (!RESIZABLE_IMAGE_TYPES.has(file.type) || width === null || height === null || width <= maxWidth) return unchanged;
    const target = scaledSize(width, height, maxWidth);
    const canvas = document.createElement('canvas');
    canvas.width = target.width;
    canvas.height = target.height;
    const context = canvas.getContext('2d');
    if (!context) throw new Error('캔버스를 사용할 수 없습니다');
    context.drawImage(image, 0, 0, target.width, target.height);
    const displayBlob = await encode(canvas, file.type);
    return { displayBlob, originalBlob: file, width, height, displayWidth: target.width, displayHeight: target.height };
  } finally {
    release();
  }
}
