// AI organising in the card editor: the "요약" button (the whole memo, with a
// generated title) and the selection menu's "AI 요정" (only the selected
// text) open the preset menu, or organise at once when the user has no
// presets; the result waits in a preview until it is applied or dropped.
//
// Host contract (OrganizeHost): the editor owns the text and its saving; this
// hook reads the text when a run starts and when a result is applied, and
// reports a failure as a message that stays until another replaces it.
import { useCallback, useEffect, useRef, useState } from 'react';
import { parseOrganizePresets, type OrganizePreset } from '../ai/prompts';
import { dataApi } from '../data/dataApi';
import { errorText } from '../shell/errorToast';
import { organizeMenuPlace, replaceSelectionText, type MenuPlace, type TextRange } from './organize';

export const SELECTION_NOT_FOUND = '선택했던 텍스트를 본문에서 찾을 수 없어 적용하지 않았습니다';

export interface OrganizeHost {
  /** The memo as it stands now. */
  current(): { title: string; content: string };
  /** Puts the organised memo in place and stores it at once. */
  apply(title: string, content: string): void;
  /** A message that stays until another replaces it. */
  showMessage(text: string): void;
}

export interface OrganizePreviewState {
  /** The title offered for editing; null when only a selection was organised (the title stays). */
  title: string | null;
  content: string;
  range: TextRange | null;
}

async function loadPresets(): Promise<OrganizePreset[]> {
  try {
    return parseOrganizePresets((await dataApi.getAppSettings()).organize_presets);
  } catch {
    return [];
  }
}

export function useOrganize(host: OrganizeHost) {
  const [running, setRunning] = useState(false);
  const [menu, setMenu] = useState<{ place: MenuPlace; presets: OrganizePreset[] } | null>(null);
  const [preview, setPreview] = useState<OrganizePreviewState | null>(null);
  const latest = useRef({ host, running, menu, preview });
  latest.current = { host, running, menu, preview };
  /** The selection that "AI 요정" remembered; none organises the whole memo. */
  const selection = useRef<TextRange | null>(null);
  /** Where the focus goes back when the preview closes. */
  const returnFocus = useRef<() => void>(() => undefined);
  const busy = useRef(false);
  const mounted = useRef(true);
  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);

  const run = async (instruction: string | null) => {
    setMenu(null);
    const range = selection.current;
    const text = range ? range.text : latest.current.host.current().content;
    if (!text.trim() || busy.current) return;
    busy.current = true;
    setRunning(true);
    try {
      const result = await dataApi.organizeMeetingNotes(text, instruction, { generateTitle: range === null });
      if (!mounted.current) return;
      const title = latest.current.host.current().title;
      setPreview({ title: range ? null : (title.trim() ? title : result.title).trim(), content: result.content, range });
    } catch (error) {
      if (mounted.current) latest.current.host.showMessage(errorText(error));
    } finally {
      busy.current = false;
      if (mounted.current) setRunning(false);
    }
  };

  /** Opens the preset menu at `button` for the range (the whole memo when none). */
  const open = async (button: HTMLElement, range: TextRange | null, focusBack: () => void) => {
    selection.current = range;
    returnFocus.current = focusBack;
    const place = organizeMenuPlace(button.getBoundingClientRect(), window.innerWidth, window.innerHeight);
    const presets = await loadPresets();
    if (!mounted.current) return;
    if (presets.length === 0) void run(null);
    else setMenu({ place, presets });
  };

  /** The "요약" button: the whole memo; a second press closes the open menu. */
  const fromButton = (button: HTMLElement) => {
    if (latest.current.menu) setMenu(null);
    else void open(button, null, () => button.focus());
  };

  /** "AI 요정" of the selection menu: only the selection, when there is one. */
  const fromSelection = (button: HTMLElement, range: TextRange, focusBack: () => void) => {
    if (latest.current.running) return;
    void open(button, range.text ? range : null, focusBack);
  };

  const closeMenu = useCallback(() => setMenu(null), []);

  const closePreview = () => {
    setPreview(null);
    returnFocus.current();
  };

  const apply = (editedTitle: string) => {
    const shown = latest.current.preview;
    if (!shown) return;
    closePreview();
    const { host: editor } = latest.current;
    const { title, content } = editor.current();
    if (!shown.range) {
      editor.apply(editedTitle.trim(), shown.content);
      return;
    }
    const next = replaceSelectionText(content, shown.range, shown.content);
    if (next === null) editor.showMessage(SELECTION_NOT_FOUND);
    else editor.apply(title, next);
  };

  return { running, menu, preview, fromButton, fromSelection, run, closeMenu, closePreview, apply };
}
