// AI organising in the card editor: the "요약" button (the whole memo, with a
// generated title) and the selection menu's "AI 요정" (only the selected
// text) open the preset menu, or organise at once when the user has no
// presets; the result waits in a preview until it is applied or dropped.
//
// Host contract (OrganizeHost): the editor owns the text and its saving; this
// hook reads the text when a run starts and when a result is applied, and
// reports a failure as a message that stays until another replaces it.
//
// The text goes on changing while the model works (typing, dictation, an
// outside edit): a result replaces only the text it was made from, where that
// still stands, so whatever else the memo holds by then stays. A run ends with
// the editor: its request is cancelled.
import { useCallback, useEffect, useRef, useState } from 'react';
import { isAbortError } from '../ai/chatClient';
import { parseOrganizePresets, type OrganizePreset } from '../ai/prompts';
import { dataApi } from '../data/dataApi';
import { errorText } from '../shell/errorToast';
import {
  MEMO_CHANGED,
  memoChange,
  organizeMenuPlace,
  replaceSelectionText,
  SELECTION_NOT_FOUND,
  type MemoChange,
  type MenuPlace,
  type TextRange,
} from './organize';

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
  /** The text that was organised and where it stood: the selection, or the whole memo. */
  source: TextRange;
  /** What became of the whole memo while it was organised, as the preview opened ('none' for a selection). */
  change: MemoChange;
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
  /** Cancels the running request. */
  const cancel = useRef<AbortController | null>(null);
  const mounted = useRef(true);
  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
      cancel.current?.abort();
    };
  }, []);

  const run = async (instruction: string | null) => {
    setMenu(null);
    const selected = selection.current;
    const content = latest.current.host.current().content;
    const source = selected ?? { from: 0, to: content.length, text: content };
    if (!source.text.trim() || busy.current) return;
    busy.current = true;
    setRunning(true);
    const controller = new AbortController();
    cancel.current = controller;
    try {
      const result = await dataApi.organizeMeetingNotes(source.text, instruction, {
        generateTitle: selected === null,
        signal: controller.signal,
      });
      if (!mounted.current) return;
      const now = latest.current.host.current();
      setPreview({
        title: selected ? null : (now.title.trim() ? now.title : result.title).trim(),
        content: result.content,
        source,
        change: selected ? 'none' : memoChange(now.content, source.text),
      });
    } catch (error) {
      if (mounted.current && !isAbortError(error)) latest.current.host.showMessage(errorText(error));
    } finally {
      cancel.current = null;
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
    if (!shown || !shown.content.trim()) return;
    closePreview();
    const { host: editor } = latest.current;
    const { title, content } = editor.current();
    // Checked now, not when the preview opened: dictation and outside edits go on meanwhile.
    const next = replaceSelectionText(content, shown.source, shown.content);
    const wholeMemo = shown.title !== null;
    if (next === null) editor.showMessage(wholeMemo ? MEMO_CHANGED : SELECTION_NOT_FOUND);
    else editor.apply(wholeMemo ? editedTitle.trim() : title, next);
  };

  return { running, menu, preview, fromButton, fromSelection, run, closeMenu, closePreview, apply };
}
