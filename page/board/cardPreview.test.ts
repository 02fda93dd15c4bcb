// @vitest-environment jsdom
// The kept card previews: rendered once per text and vault root, the least
// recently drawn dropped first, and the idle warm-up that keeps nothing.
import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { renderMarkdown } from '../editor/renderMarkdown';
import { loadVaultRoot } from '../editor/vaultRoot';
import { invoke } from '../platform/ipc';
import { cardPreviewHtml, PREVIEW_LIMIT, warmCardPreviews } from './cardPreview';

vi.mock('../platform/ipc', () => ({ invoke: vi.fn() }));
vi.mock('../editor/renderMarkdown', () => ({ renderMarkdown: vi.fn() }));
const rendered = vi.mocked(renderMarkdown);
const { renderMarkdown: realRenderMarkdown } = await vi.importActual<typeof import('../editor/renderMarkdown')>('../editor/renderMarkdown');

async function useVaultRoot(root: string) {
  vi.mocked(invoke).mockResolvedValue(root);
  await loadVaultRoot();
}

const IMAGE = '![](/attachments/2024-05/0123456789abcdef.png)';
let rootCount = 0;

describe('cardPreviewHtml', () => {
  beforeEach(async () => {
    // A root of its own per test starts every test with an empty store.
    await useVaultRoot(`/vault-${++rootCount}`);
    rendered.mockReset();
    rendered.mockImplementation(realRenderMarkdown);
  });

  test('renders a text once and answers what renderMarkdown made; a changed text renders anew', () => {
    const first = cardPreviewHtml('## 안건\n- **일정**');
    expect(first).toContain('<strong>일정</strong>');
    expect(cardPreviewHtml('## 안건\n- **일정**')).toBe(first);
    expect(rendered).toHaveBeenCalledOnce();

    expect(cardPreviewHtml('## 안건\n- **일정** 변경')).toContain('일정</strong> 변경');
    expect(rendered).toHaveBeenCalledTimes(2);
  });

  test('a new vault root renders again, with image URLs into the new vault', async () => {
    await useVaultRoot('/old');
    expect(cardPreviewHtml(IMAGE)).toContain(encodeURIComponent('/old/attachments/'));
    await useVaultRoot('/new');
    const again = cardPreviewHtml(IMAGE);
    expect(again).toContain(encodeURIComponent('/new/attachments/'));
    expect(again).not.toContain(encodeURIComponent('/old/'));
    expect(rendered).toHaveBeenCalledTimes(2);
  });

  test('beyond the limit the least recently drawn text goes, and one drawn again stays', () => {
    rendered.mockImplementation((text) => `<p>${text}</p>`);
    for (let i = 0; i < PREVIEW_LIMIT; i++) cardPreviewHtml(`text ${i}`);
    cardPreviewHtml('text 0'); // drawn again: now the most recent
    cardPreviewHtml('one more'); // pushes out "text 1", the oldest
    rendered.mockClear();

    cardPreviewHtml('text 0');
    cardPreviewHtml(`text ${PREVIEW_LIMIT - 1}`);
    expect(rendered).not.toHaveBeenCalled();
    cardPreviewHtml('text 1');
    expect(rendered).toHaveBeenCalledWith('text 1');
  });
});

describe('warmCardPreviews', () => {
  let idle: ((deadline: IdleDeadline) => void)[] = [];
  beforeEach(() => {
    idle = [];
    rendered.mockReset();
    rendered.mockImplementation(realRenderMarkdown);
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
    cardPreviewHtml(sample);
    expect(rendered).toHaveBeenCalledTimes(runs + 1);
  });

  test('stopped before its idle time, it renders nothing', () => {
    const stop = warmCardPreviews();
    stop();
    for (const callback of idle) callback(slice(50));
    expect(rendered).not.toHaveBeenCalled();
  });
});
