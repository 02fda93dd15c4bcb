// The live-preview markdown editor of memo cards: a CodeMirror view over the
// markdown text, built once on mount. The host hears of every change, hands
// over pasted images and can insert text through the handle; the editor keeps
// nothing but the text.
import { history, defaultKeymap, historyKeymap } from '@codemirror/commands';
import { syntaxHighlighting } from '@codemirror/language';
import { Compartment, EditorState, type Extension } from '@codemirror/state';
import { drawSelection, EditorView, keymap, placeholder as placeholderText } from '@codemirror/view';
import { useEffect, useImperativeHandle, useRef, type MouseEvent, type Ref } from 'react';
import { registerActiveEditor, unregisterActiveEditor } from './activeEditor';
import { editorFocus } from './editorFocus';
import { editorKeymap } from './editorKeymap';
import { imageDeleteHandler, imageDescriber, type ImageDescriber } from './imageHooks';
import { imagePaste } from './imagePaste';
import { linkClicks } from './linkClicks';
import { livePreview } from './livePreview';
import { markdownSupport } from './markdownLanguage';
import { savedTermHighlighter, type HighlightTerm } from './savedTerms';
import { selectionMenu } from './selectionMenu';
import { shownSourceImage } from './shownSourceImage';
import { tablePreview } from './tablePreview';
import { middleChange, transcriptInsertText } from './textEdits';
import { EDITOR_THEME, MARKDOWN_HIGHLIGHT } from './theme';
import { SET_VOICE_GHOST, voiceGhost } from './voiceGhost';
import './markdown.css';
import './editor.css';

export interface MarkdownEditorHandle {
  /** Replaces the main selection with `text` and puts the cursor after it. */
  insertAtCursor(text: string): void;
  /** Inserts dictated text in place of the selection, spaced off from its neighbours. */
  insertTranscript(text: string): void;
  /** Shows interim voice text at the cursor; an empty text removes it. */
  setVoiceGhost(text: string): void;
  getSelection(): { from: number; to: number; text: string };
  /** Focuses the editor; with a position, the cursor goes there. */
  focus(position?: number): void;
}

export interface MarkdownEditorProps {
  value: string;
  onChange?: (text: string) => void;
  onImageFiles?: (files: File[]) => void;
  isImageFile?: (file: File) => boolean;
  onImageDelete?: (url: string, text: string) => void;
  /** Where an image's "설명 보기" gets its text; without it the action is not offered. */
  describeImage?: ImageDescriber;
  highlightTerms?: readonly HighlightTerm[];
  onClick?: (event: MouseEvent<HTMLDivElement>) => void;
  onSearchTrigger?: (pos: number) => void;
  onContextMenu?: (point: { x: number; y: number }) => void;
  placeholder?: string;
  className?: string;
  ref?: Ref<MarkdownEditorHandle>;
}

const NO_TERMS: readonly HighlightTerm[] = [];

export function MarkdownEditor(props: MarkdownEditorProps) {
  const { value, highlightTerms = NO_TERMS, onClick, className, ref } = props;
  const host = useRef<HTMLDivElement>(null);
  const view = useRef<EditorView | null>(null);
  const lastEmitted = useRef(value);
  const latest = useRef(props);
  latest.current = props;
  const terms = useRef(new Compartment());

  useEffect(() => {
    const extensions: Extension[] = [
      history(),
      drawSelection(),
      EditorView.lineWrapping,
      editorKeymap(() => latest.current.onSearchTrigger),
      keymap.of([...defaultKeymap, ...historyKeymap]),
      markdownSupport(),
      syntaxHighlighting(MARKDOWN_HIGHLIGHT),
      editorFocus,
      voiceGhost,
      shownSourceImage,
      livePreview,
      tablePreview,
      linkClicks,
      imageDeleteHandler.of((url, text) => latest.current.onImageDelete?.(url, text)),
      terms.current.of(savedTermHighlighter(latest.current.highlightTerms ?? NO_TERMS)),
      EDITOR_THEME,
      EditorView.updateListener.of((update) => {
        if (!update.docChanged) return;
        const text = update.state.doc.toString();
        lastEmitted.current = text;
        latest.current.onChange?.(text);
      }),
      imagePaste(() => latest.current),
      selectionMenu(() => latest.current.onContextMenu),
    ];
    const describe = latest.current.describeImage;
    if (describe) extensions.push(imageDescriber.of((url, src) => (latest.current.describeImage ?? describe)(url, src)));
    if (latest.current.placeholder) extensions.push(placeholderText(latest.current.placeholder));

    const editor = new EditorView({
      parent: host.current!,
      state: EditorState.create({ doc: latest.current.value, extensions }),
    });
    view.current = editor;
    lastEmitted.current = latest.current.value;

    const selectAll = () => {
      editor.focus();
      editor.dispatch({ selection: { anchor: 0, head: editor.state.doc.length } });
    };
    const activate = () => registerActiveEditor(selectAll);
    activate();
    editor.contentDOM.addEventListener('focus', activate);
    return () => {
      editor.contentDOM.removeEventListener('focus', activate);
      unregisterActiveEditor(selectAll);
      editor.destroy();
      view.current = null;
    };
  }, []);

  useEffect(() => {
    const editor = view.current;
    if (!editor || value === lastEmitted.current) return;
    const current = editor.state.doc.toString();
    if (value === current) return;
    editor.dispatch({ changes: middleChange(current, value) });
  }, [value]);

  useEffect(() => {
    view.current?.dispatch({ effects: terms.current.reconfigure(savedTermHighlighter(highlightTerms)) });
  }, [highlightTerms]);

  useImperativeHandle(
    ref,
    () => ({
      insertAtCursor(text) {
        const editor = view.current;
        if (!editor) return;
        const { from, to } = editor.state.selection.main;
        editor.dispatch({
          changes: { from, to, insert: text },
          selection: { anchor: from + text.length },
          scrollIntoView: true,
          userEvent: 'input',
        });
      },
      insertTranscript(text) {
        const editor = view.current;
        if (!editor) return;
        const { from, to } = editor.state.selection.main;
        const before = editor.state.sliceDoc(Math.max(0, from - 1), from);
        const insert = transcriptInsertText(before, editor.state.sliceDoc(to, to + 1), text);
        if (insert === '') return;
        editor.dispatch({
          changes: { from, to, insert },
          selection: { anchor: from + insert.length },
          scrollIntoView: true,
          userEvent: 'input',
        });
      },
      setVoiceGhost(text) {
        view.current?.dispatch({ effects: SET_VOICE_GHOST.of(text), scrollIntoView: text !== '' });
      },
      getSelection() {
        const editor = view.current;
        if (!editor) return { from: 0, to: 0, text: '' };
        const { from, to } = editor.state.selection.main;
        return { from, to, text: editor.state.sliceDoc(from, to) };
      },
      focus(position) {
        const editor = view.current;
        if (!editor) return;
        editor.focus();
        if (position === undefined) return;
        const anchor = Math.min(Math.max(position, 0), editor.state.doc.length);
        editor.dispatch({ selection: { anchor }, scrollIntoView: true });
      },
    }),
    [],
  );

  return <div ref={host} className={className} onClick={onClick} />;
}
