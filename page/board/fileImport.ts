// Text and markdown files dropped on the board become memos: which files are
// taken, how a file's text gives a title and a body, and the notice that
// tells what was added and what was passed over. No DOM and no data calls.
import { parse } from 'yaml';

export const IMPORT_MAX_BYTES = 1_000_000;
export const IMPORT_MAX_FILES = 20;
export const IMPORT_TITLE_MAX = 200;

const IMPORTABLE = /\.(txt|md|markdown)$/i;
const MARKDOWN = /\.(md|markdown)$/i;
const FRONT_MATTER = /^---\n([\s\S]*?)\n---[ \t]*(?:\n|$)/;
const LEVEL_ONE_HEADING = /^#[ \t]+(.+)$/;
// Control characters have no place in a title (it also names the memo's file in the vault).
const CONTROL = /[\u0000-\u001f\u007f-\u009f]/g;

export interface ImportedMemo {
  title: string;
  content: string;
}

export function isImportableFile(name: string): boolean {
  return IMPORTABLE.test(name);
}

/** The title and body of a dropped file's text. Front matter that is not valid YAML stays in the body. */
export function parseImportedText(name: string, raw: string): ImportedMemo {
  let text = raw.replace(/^\uFEFF/, '').replace(/\r\n/g, '\n');
  let title = '';
  if (MARKDOWN.test(name)) {
    const block = FRONT_MATTER.exec(text);
    if (block) {
      try {
        const data: unknown = parse(block[1]!);
        text = text.slice(block[0].length);
        if (data && typeof data === 'object' && typeof (data as { title?: unknown }).title === 'string') {
          title = (data as { title: string }).title.trim();
        }
      } catch {
        // Broken front matter: the file is taken as plain text, the block included.
      }
    }
    if (!title) {
      const lines = text.split('\n');
      const first = lines.findIndex((line) => line.trim() !== '');
      const heading = first === -1 ? null : LEVEL_ONE_HEADING.exec(lines[first]!);
      if (heading) {
        title = heading[1]!.trim();
        lines.splice(first, 1);
        text = lines.join('\n');
      }
    }
  }
  title = title.replace(CONTROL, '');
  if (!title) title = name.replace(IMPORTABLE, '').trim().replace(CONTROL, '') || 'untitled';
  return { title: [...title].slice(0, IMPORT_TITLE_MAX).join(''), content: text.replace(/^\n+/, '').trimEnd() };
}

export interface ImportPlan<F> {
  /** In drop order, at most the per-drop limit. */
  accepted: F[];
  tooLarge: number;
  overLimit: number;
}

/** Of the importable files: those over the size limit are skipped, of the rest the first 20 are taken. */
export function planImport<F extends { size: number }>(files: readonly F[]): ImportPlan<F> {
  const small = files.filter((file) => file.size <= IMPORT_MAX_BYTES);
  return {
    accepted: small.slice(0, IMPORT_MAX_FILES),
    tooLarge: files.length - small.length,
    overLimit: Math.max(0, small.length - IMPORT_MAX_FILES),
  };
}

export interface ImportCounts {
  added: number;
  tooLarge: number;
  overLimit: number;
  notUtf8: number;
  failed: number;
}

/** The notice after a drop: the parts that apply, joined with " · ". */
export function importNotice(counts: ImportCounts): string {
  return [
    counts.added > 0 && `노트 ${counts.added}개를 추가했습니다`,
    counts.tooLarge > 0 && `${counts.tooLarge}개 건너뜀 (1MB 초과)`,
    counts.overLimit > 0 && `${counts.overLimit}개 건너뜀 (한 번에 ${IMPORT_MAX_FILES}개까지)`,
    counts.notUtf8 > 0 && `${counts.notUtf8}개 건너뜀 (UTF-8 텍스트가 아님)`,
    counts.failed > 0 && `${counts.failed}개 추가 실패`,
  ]
    .filter(Boolean)
    .join(' · ');
}

/** Where the i-th dropped card goes: cascading by 28 pixels from the drop point, inside the canvas. */
export function cascadePosition(point: { x: number; y: number }, index: number): { x: number; y: number } {
  const clamp = (value: number, max: number) => Math.min(Math.max(value, 0), max);
  return { x: clamp(point.x + 28 * index, 2740), y: clamp(point.y + 28 * index, 1910) };
}

/** The file's text when it is UTF-8; null when it is not (a CP949 file, say). */
export function decodeUtf8(bytes: ArrayBuffer): string | null {
  try {
    return new TextDecoder('utf-8', { fatal: true }).decode(bytes);
  } catch {
    return null;
  }
}
