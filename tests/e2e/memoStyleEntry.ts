// Put into the running program by memoStyle.e2e.ts: the page's markdown
// rendering and the hostile memo style sheets to run in its web engine.
export { renderMarkdown } from '../../page/editor/renderMarkdown';
export { HOSTILE_STYLES, OUTSIDE_MARKUP, outsideLooks } from '../support/memoStyleCases';
