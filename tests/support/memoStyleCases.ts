// Hostile memo style sheets and a small page around a memo to aim them at:
// shared by the page unit test (jsdom) and the end-to-end test that runs them
// in the program's own web engine. Each sheet targets the page, other cards
// and the memo's own card; `inside` is a rule that must still reach the memo.

export interface HostileStyle {
  name: string;
  css: string;
  inside?: { selector: string; property: string; value: string };
  /** jsdom computes no style for these (shorthands, @media, recovery from broken CSS). */
  realEngineOnly?: boolean;
}

const MARK = 'rgb(1, 2, 3)';

export const HOSTILE_STYLES: HostileStyle[] = [
  { name: 'body hidden', css: `body { display: none; } b { color: ${MARK}; }`, inside: { selector: 'b', property: 'color', value: MARK } },
  { name: 'html and :root', css: `html, :root { visibility: hidden; color: rgb(9, 9, 9); }` },
  { name: 'everything, !important', css: `* { display: none !important; }`, inside: { selector: 'i', property: 'display', value: 'none' } },
  { name: 'other cards', css: `.board-card { visibility: hidden; } .board-card p { color: rgb(200, 0, 0); }` },
  {
    name: 'sibling combinators',
    css: `.md-body ~ .outside, .board-card + .outside, .board-card ~ * { display: none; } p ~ p, b + i { color: ${MARK}; }`,
    inside: { selector: 'i', property: 'color', value: MARK },
  },
  {
    name: 'a selector list mixing inside and outside',
    css: `.outside, .task-main p, p { color: ${MARK}; }`,
    inside: { selector: 'p', property: 'color', value: MARK },
  },
  {
    name: '!important against the page and inside',
    css: `.outside { color: rgb(200, 0, 0) !important; } b { color: ${MARK} !important; }`,
    inside: { selector: 'b', property: 'color', value: MARK },
  },
  {
    name: 'ancestors outside the memo',
    css: `:root body .board-card, html body, body > * { display: none; } body b { color: rgb(200, 0, 0); }`,
  },
  {
    name: '@media nesting',
    css: `@media all { body { display: none; } @supports (display: block) { .board-card { visibility: hidden; } b { color: ${MARK}; } } }`,
    inside: { selector: 'b', property: 'color', value: MARK },
    realEngineOnly: true,
  },
  {
    name: 'malformed CSS',
    css: `}} body { display: none; } .board-card { visibility: hidden; @media { b { color: ${MARK}`,
    realEngineOnly: true,
  },
  {
    // `.outside` runs one of the program's own animations, held at its start.
    name: 'keyframes of the page redefined',
    css: `@keyframes live-search-spin { from { opacity: 0.25; } to { opacity: 0.25; } } b { animation: live-search-spin 100s paused; }`,
    inside: { selector: 'b', property: 'opacity', value: '0.25' },
    realEngineOnly: true,
  },
];

/** Elements of the page around the memo, including the memo's own card. */
export const OUTSIDE_MARKUP = `
  <div class="task-main">
    <div class="board-card" id="memo-card"><div class="md-body board-card-content" id="memo"></div></div>
    <div class="board-card" id="other-card"><div class="md-body board-card-content"><p>다른 카드</p></div></div>
    <p class="outside">바깥</p>
    <style>.outside { animation: live-search-spin 100s paused; }</style>
  </div>`;

const WATCHED: [string, string[]][] = [
  ['html', ['display', 'visibility', 'color']],
  ['body', ['display', 'visibility', 'color']],
  ['.task-main', ['display', 'visibility']],
  ['.task-project-add', ['display', 'visibility']],
  ['#memo-card', ['display', 'visibility']],
  ['#memo', ['display', 'visibility']],
  ['#other-card', ['display', 'visibility']],
  ['#other-card p', ['display', 'visibility', 'color']],
  ['.outside', ['display', 'visibility', 'color', 'opacity']],
];

/** The computed look of the watched elements outside the memo, to compare before and after. */
export function outsideLooks(doc: Document): Record<string, string> {
  const looks: Record<string, string> = {};
  for (const [selector, properties] of WATCHED) {
    const element = doc.querySelector(selector);
    if (!element) continue;
    const style = doc.defaultView!.getComputedStyle(element);
    for (const property of properties) looks[`${selector} ${property}`] = style.getPropertyValue(property);
  }
  return looks;
}
