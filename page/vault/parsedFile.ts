// Item and folder files as the importer parses them, once each: a file that
// a watcher batch reads ahead is parsed there, while the batch gathers, so
// that the batch finds it parsed; a large file from its first parts, its
// body left in parts. Pure.
import type { TextInParts } from '../text/textParts';
import { parseFolderFile, parseItemFile, type FolderFrontMatter, type ParsedItem } from './frontMatter';
import { vaultFileClass } from './names';

/** An item or folder file as parsed, or why it did not parse. */
export type ParsedFile = { item: ParsedItem<string | TextInParts> } | { folder: Required<FolderFrontMatter> } | { error: unknown };

/** The file parsed by its class; undefined for a path of another class. */
export function parseVaultFile(rel: string, text: string | TextInParts): ParsedFile | undefined {
  const cls = vaultFileClass(rel);
  if (cls !== 'item' && cls !== 'folder') return undefined;
  try {
    return cls === 'item' ? { item: parseItemFile(text) } : { folder: parseFolderFile(text) };
  } catch (error) {
    return { error };
  }
}
