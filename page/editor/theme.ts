// The editor's look: plain text in the page's colours, markdown constructs
// in the user's markdown colours (set as CSS variables by the theme).
import { HighlightStyle } from '@codemirror/language';
import { EditorView } from '@codemirror/view';
import { tags } from '@lezer/highlight';

const MONOSPACE = "ui-monospace, 'SF Mono', Menlo, Consolas, monospace";

export const EDITOR_THEME = EditorView.theme({
  '&': {
    fontSize: '13px',
    color: 'var(--text-primary, #2d2b3d)',
    backgroundColor: 'transparent',
  },
  '&.cm-focused': { outline: 'none' },
  '.cm-content': { padding: '8px', lineHeight: '1.6', fontFamily: 'inherit' },
  '.cm-scroller': { fontFamily: 'inherit', lineHeight: '1.6' },
  '&.cm-focused > .cm-scroller > .cm-selectionLayer .cm-selectionBackground, .cm-selectionBackground, .cm-content ::selection':
    // The blue accent at 30 % (color-mix arrives after the web view's engine).
    { backgroundColor: 'rgba(115, 146, 195, 0.3)' },
  '.cm-placeholder': { color: 'var(--text-muted, #8d87a3)' },
});

export const MARKDOWN_HIGHLIGHT = HighlightStyle.define([
  { tag: tags.heading1, fontSize: '17px', fontWeight: '600', color: 'var(--md-h1-color, #9f438a)' },
  { tag: tags.heading2, fontSize: '15px', fontWeight: '600', color: 'var(--md-h2-color, #506ca0)' },
  { tag: tags.heading3, fontSize: '13.5px', fontWeight: '600', color: 'var(--md-h3-color, #257963)' },
  { tag: tags.heading4, fontSize: '13.5px', fontWeight: '600', color: 'var(--md-h4-color, #8e623d)' },
  { tag: tags.strong, fontWeight: '700', color: 'var(--md-bold-color, #474060)' },
  { tag: tags.emphasis, fontStyle: 'italic', color: 'var(--md-italic-color, #7f5ba9)' },
  { tag: tags.strikethrough, textDecoration: 'line-through' },
  { tag: tags.monospace, fontFamily: MONOSPACE },
  { tag: [tags.link, tags.url], color: 'var(--accent-blue, #506ca0)' },
  { tag: tags.quote, fontStyle: 'italic', color: 'var(--md-quote-color, #6c6486)' },
  { tag: [tags.processingInstruction, tags.meta, tags.contentSeparator], color: 'var(--text-muted, #8d87a3)' },
]);
