// @vitest-environment jsdom
// The kept card previews: what a card of a size shows of its text, rendered
// once per text, size and vault root, the least recently drawn dropped
// first; and the idle warm-up that keeps nothing.
import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { markdownBlocks, renderMarkdown, renderMarkdownBlocks } from '../editor/renderMarkdown';
import { loadVaultRoot } from '../editor/vaultRoot';
import { invoke } from '../platform/ipc';
import { cardPreviewHtml, leadingLines, PREVIEW_LIMIT, warmCardPreviews } from './cardPreview';

vi.mock('../platform/ipc', () => ({ invoke: vi.fn() }));
vi.mock('../editor/renderMarkdown', async (importOriginal) => {
  const actual = await importOriginal<typeof import('../editor/renderMarkdown')>();
  return {
    ...actual,
    renderMarkdown: vi.fn(actual.renderMarkdown),
    markdownBlocks: vi.fn(actual.markdownBlocks),
    renderMarkdownBlocks: vi.fn(actual.renderMarkdownBlocks),
  };
});
const rendered = vi.mocked(renderMarkdown);
const lexed = vi.mocked(markdownBlocks);
const renderedBlocks = vi.mocked(renderMarkdownBlocks);

async function useVaultRoot(root: string) {
  vi.mocked(invoke).mockResolvedValue(root);
  await loadVaultRoot();
}

const CARD = { width: 260, height: 90 };
const IMAGE = '![](/attachments/2024-05/0123456789abcdef.png)';
/** A memo of twenty paragraphs of a hundred syllables: a small card shows the first one. */
const LONG_MEMO = Array.from({ length: 20 }, (_, i) => `문단${i} ${'가'.repeat(100)}`).join('\n\n');
let rootCount = 0;

const renders = () => rendered.mock.calls.length + renderedBlocks.mock.calls.length;

describe('cardPreviewHtml', () => {
  beforeEach(async () => {
    // A root of its own per test starts every test with an empty store.
    await useVaultRoot(`/vault-${++rootCount}`);
    vi.clearAllMocks();
  });

  test('renders a text once per size; a changed text or size renders anew', () => {
    const first = cardPreviewHtml('## 안건\n- **일정**', CARD);
    expect(first).toContain('<strong>일정</strong>');
    expect(cardPreviewHtml('## 안건\n- **일정**', CARD)).toBe(first);
    expect(renders()).toBe(1);

    expect(cardPreviewHtml('## 안건\n- **일정** 변경', CARD)).toContain('일정</strong> 변경');
    expect(renders()).toBe(2);
    cardPreviewHtml('## 안건\n- **일정**', { width: 300, height: 90 });
    expect(renders()).toBe(3);
  });

  test('a long memo shows its first blocks only, and only its first lines are read', () => {
    const small = cardPreviewHtml(LONG_MEMO, CARD);
    expect(small).toContain('문단0');
    expect(small).not.toContain('문단1');
    for (const [text] of lexed.mock.calls) expect(text).not.toContain('문단3');

    const tall = cardPreviewHtml(LONG_MEMO, { width: 260, height: 400 });
    expect(tall).toContain('문단2');
    expect(tall).not.toContain('문단19');
  });

  test('a text with raw HTML renders whole, its style confined to it', () => {
    const memo = `${LONG_MEMO.slice(0, 300)}\n\n<style>p { color: red }</style>`;
    const html = cardPreviewHtml(memo, CARD);
    expect(html).toContain('문단1');
    expect(html).toContain('[data-md-scope=');
  });

  test('a new vault root renders again, with image URLs into the new vault', async () => {
    await useVaultRoot('/old');
    expect(cardPreviewHtml(IMAGE, CARD)).toContain(encodeURIComponent('/old/attachments/'));
    await useVaultRoot('/new');
    const again = cardPreviewHtml(IMAGE, CARD);
    expect(again).toContain(encodeURIComponent('/new/attachments/'));
    expect(again).not.toContain(encodeURIComponent('/old/'));
    expect(renders()).toBe(2);
  });

  test('beyond the limit the least recently drawn text goes, and one drawn again stays', () => {
    for (let i = 0; i < PREVIEW_LIMIT; i++) cardPreviewHtml(`text ${i}`, CARD);
    cardPreviewHtml('text 0', CARD); // drawn again: now the most recent
    cardPreviewHtml('one more', CARD); // pushes out "text 1", the oldest
    vi.clearAllMocks();

    cardPreviewHtml('text 0', CARD);
    cardPreviewHtml(`text ${PREVIEW_LIMIT - 1}`, CARD);
    expect(renders()).toBe(0);
    cardPreviewHtml('text 1', CARD);
    expect(renders()).toBe(1);
  });
});

test.each([
  ['one\ntwo\nthree', 2, { text: 'one\ntwo', whole: false }],
  ['one\ntwo', 2, { text: 'one\ntwo', whole: true }],
  ['one\ntwo\n', 2, { text: 'one\ntwo', whole: false }],
  ['', 3, { text: '', whole: true }],
])('leadingLines(%j, %i)', (text, count, expected) => {
  expect(leadingLines(text, count)).toEqual(expected);
});

describe('warmCardPreviews', () => {
  let idle: ((deadline: IdleDeadline) => void)[] = [];
  beforeEach(() => {
    idle = [];
    vi.clearAllMocks();
    vi.stubGlobal('requestIdleCallback', (callback: (deadline: IdleDeadline) => void) => idle.push(callback));
    vi.stubGlobal('cancelIdleCallback', (handle: number) => (idle[handle - 1] = () => {}));
  });
  afterEach(() => vi.unstubAllGlobals());

  const slice = (ms: number) => ({ didTimeout: false, timeRemaining: () => ms });

  test('renders in idle slices until done, keeps no preview, and waits for idle time to start', async () => {
    await useVaultRoot(`/vault-${++rootCount}`);
    warmCardPreviews();
    expect(rendered).not.toHaveBeenCalled();

    idle.shift()!(slice(0)); // no time left: one render, then the next slice
    expect(rendered).toHaveBeenCalledOnce();
    idle.shift()!(slice(20)); // too little left for another cold render: one more, then the next slice
    expect(rendered).toHaveBeenCalledTimes(2);
    while (idle.length > 0) idle.shift()!(slice(50));
    const runs = rendered.mock.calls.length;
    expect(runs).toBeGreaterThan(1);

    // Nothing warmed was kept: the sample renders again when a card shows it.
    const sample = rendered.mock.calls[0]![0]!;
    vi.clearAllMocks();
    cardPreviewHtml(sample, CARD);
    expect(renders()).toBe(1);
  });

  test('stopped before its idle time, it renders nothing', () => {
    const stop = warmCardPreviews();
    stop();
    for (const callback of idle) callback(slice(50));
    expect(rendered).not.toHaveBeenCalled();
  });
});
