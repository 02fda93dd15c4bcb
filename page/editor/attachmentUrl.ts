// Maps the markdown URL of an attachment image ("/attachments/2024-01/<id>.png")
// to the asset URLs of its display and full-size files inside the vault.
// Only names of the attachment grammar map: memo text can never point the
// asset scheme anywhere else, whatever it writes after the prefix.
import { convertFileSrc } from '../platform/asset';
import { currentVaultRoot } from './vaultRoot';

export const ATTACHMENTS_URL_PREFIX = '/attachments/';

export interface AttachmentUrls {
  display: string;
  original: string;
}

// Month folder, 16 lower-case hex id, optional ".orig", one of the stored extensions.
const ATTACHMENT_PATH = /^\d{4}-\d{2}\/[0-9a-f]{16}(\.orig)?\.(png|jpg|jpeg|gif|webp|svg)$/;

function decodeRest(rest: string): string {
  try {
    return decodeURIComponent(rest);
  } catch {
    return rest;
  }
}

/** The display and full-size URLs of an attachment image source, or null for any other source. */
export function attachmentAssetUrl(src: string): AttachmentUrls | null {
  if (!src.startsWith(ATTACHMENTS_URL_PREFIX)) return null;
  const rest = decodeRest(src.slice(ATTACHMENTS_URL_PREFIX.length));
  const match = ATTACHMENT_PATH.exec(rest);
  if (!match) return null;
  // A reference to the full-size file itself has no larger one.
  const originalRest = match[1] ? rest : rest.replace(/\.([A-Za-z0-9]+)$/, '.orig.$1');
  const root = currentVaultRoot();
  if (root === undefined) return { display: src, original: ATTACHMENTS_URL_PREFIX + originalRest };
  const base = root.endsWith('/') ? root : root + '/';
  return {
    display: convertFileSrc(base + 'attachments/' + rest),
    original: convertFileSrc(base + 'attachments/' + originalRest),
  };
}
