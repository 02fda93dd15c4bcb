// The editor area: markdown rendering, links, the image lightbox and the
// live-preview markdown editor.
export { ATTACHMENTS_URL_PREFIX, attachmentAssetUrl, type AttachmentUrls } from './attachmentUrl';
export { loadVaultRoot, currentVaultRoot } from './vaultRoot';
export { renderMarkdown } from './renderMarkdown';
export { preserveBlankLines } from './blankLines';
export { MarkdownView, type MarkdownViewProps } from './MarkdownView';
export { normalizeExternalUrl, isExternalLinkTarget, openExternalUrl } from './externalLinks';
export { ExternalLinkInterceptor } from './ExternalLinkInterceptor';
export { suppressLightbox, isLightboxSuppressed } from './lightboxSuppression';
export { ImageLightbox } from './ImageLightbox';
export { MarkdownEditor, type MarkdownEditorHandle, type MarkdownEditorProps } from './MarkdownEditor';
export { selectAllInActiveEditor } from './activeEditor';
export { toggleTaskMarker } from './taskCheckbox';
export { splitHighlightTerms } from './highlightTerms';
export { savedTermMarks, savedTermHighlighter, type HighlightTerm } from './savedTerms';
export { appendWithSpace, transcriptInsertText } from './textEdits';
export { SET_VOICE_GHOST } from './voiceGhost';
export { EDITOR_THEME, MARKDOWN_HIGHLIGHT } from './theme';
export type { ImageDescriber } from './imageHooks';
