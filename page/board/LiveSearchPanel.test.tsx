// @vitest-environment jsdom
// The live search panel over a real SQLite, the fake search service and the
// fake chat server: stored cards, new cards on top, removal, the full
// re-search, and what is saved when the panel goes.
import { act } from 'react';
import { afterAll, beforeAll, beforeEach, describe, expect, test, vi } from 'vitest';
import { startWebSearchServer, type WebSearchServer } from '../../tests/fakes/webSearchServer';
import { useChatFixture } from '../../tests/support/chatFixture';
import { folder, item } from '../../tests/support/dataFixtures';
import { useReactRoot } from '../../tests/support/reactRoot';
import { clearTestHosts, routeTestHost } from '../../tests/support/testHostsHttp';
import { dataApi, type ProjectItem } from '../data/dataApi';
import { saveSettings } from '../data/settings';
import { LiveSearchPanel } from './LiveSearchPanel';
import { TodoPreviewModal } from './TodoPreviewModal';

vi.mock('../platform/http', async () => (await import('../../tests/support/testHostsHttp')).testHostsHttp);
vi.mock('../vault/export', async (original) => (await import('../../tests/support/vaultSpies')).spyExports(await original()));

const ai = useChatFixture();
const view = useReactRoot();
let web: WebSearchServer;

beforeAll(async () => {
  web = await startWebSearchServer();
});
afterAll(async () => {
  clearTestHosts();
  await web.close();
});
beforeEach(async () => {
  web.reset();
  routeTestHost('api.perplexity.ai', web.origin);
  await ai.configure();
  await saveSettings({ web_search_provider: 'perplexity', perplexity_api_key: web.perplexityKey });
});

const result = (n: number) => ({ title: `결과 ${n}`, description: `설명 ${n}`, url: `https://pages.test/r${n}` });

async function memoWithCards(content: string, keywords: string[]): Promise<ProjectItem> {
  const id = await item(await folder('f'), { content });
  if (keywords.length > 0) {
    await dataApi.saveItemSearchCards(
      id,
      keywords.map((keyword) => ({ keyword, title: keyword, summary: `${keyword} 요약`, query: keyword, sources: [] })),
    );
  }
  return dataApi.getProjectItem(id);
}

const shown = () =>
  [...view.container.querySelectorAll('.meeting-card')].map((card) => [
    card.getAttribute('data-keyword'),
    card.querySelector('.meeting-card-badge')?.textContent,
    card.classList.contains('collapsed') ? 'collapsed' : card.querySelector('.meeting-card-saved') ? '저장됨' : 'new',
  ]);

const storedKeywords = async (id: number) => (await dataApi.getItemSearchCards(id)).cards.map((card) => card.keyword);

function button(text: string, within: ParentNode = view.container): HTMLElement {
  const found = [...within.querySelectorAll('button')].find((b) => b.textContent?.includes(text) || b.title === text);
  if (!found) throw new Error(`no button ${text}`);
  return found;
}

async function until(check: () => boolean | Promise<boolean>) {
  await vi.waitFor(async () => expect(await check()).toBe(true), { timeout: 5000, interval: 20 });
}

describe('LiveSearchPanel', () => {
  test('stored cards newest first; a search adds its card on top; closing saves only the new one', async () => {
    const memo = await memoWithCards('알파와 베타, 그리고 감마', ['알파', '베타']);
    const saved = vi.fn();
    const render = (seq: number, pos: number | null) =>
      view.root.render(<LiveSearchPanel item={memo} content={memo.content} onCardsSaved={saved} analyzeSeq={seq} analyzeCursorPos={pos} />);
    act(() => render(0, null));
    await until(() => shown().length === 2);
    expect(shown()).toEqual([
      ['베타', '단어', '저장됨'],
      ['알파', '단어', '저장됨'],
    ]);

    ai.chat().script('webKeywords', { content: JSON.stringify([{ keyword: '알파', confidence: 0.9 }, { keyword: '감마', confidence: 0.8 }]) });
    ai.chat().script('cardSummary', { content: '{"summary":"감마 요약"}' });
    web.setResults('감마', [result(1)]);
    act(() => render(1, memo.content.length));
    await until(() => shown().length === 3);
    expect(shown()[0]).toEqual(['감마', '단어', 'new']);
    // The stored keywords were not searched again.
    expect(web.searches('perplexity').map((r) => (r.body as { query: string }).query)).toEqual(['감마']);

    act(() => view.renew());
    await until(async () => (await storedKeywords(memo.id)).length === 3);
    expect(await storedKeywords(memo.id)).toEqual(['알파', '베타', '감마']);
    await until(() => saved.mock.calls.length === 1);
  });

  test('removing a stored card deletes it; "전체 재검색" clears the rest and searches the whole text', async () => {
    const memo = await memoWithCards('델타 엡실론', ['델타', '엡실론']);
    const saved = vi.fn();
    act(() => view.root.render(<LiveSearchPanel item={memo} content={memo.content} onCardsSaved={saved} analyzeSeq={0} analyzeCursorPos={null} />));
    await until(() => shown().length === 2);

    await act(async () => button('검색 기록에서 삭제', view.container.querySelector('[data-keyword="델타"]')!).click());
    await until(() => shown().length === 1);
    expect(await storedKeywords(memo.id)).toEqual(['엡실론']);

    ai.chat().script('webKeywords', { content: JSON.stringify([{ keyword: '델타', confidence: 0.9 }]) });
    ai.chat().script('cardSummary', { content: '{"summary":"델타 요약"}' });
    web.setResults('델타', [result(2)]);
    await act(async () => button('전체 재검색').click());
    await until(() => shown().length === 1 && shown()[0][0] === '델타');
    expect(await storedKeywords(memo.id)).toEqual([]);
    expect(saved).toHaveBeenCalledTimes(1);
    // The whole text went to the model, not an excerpt around a cursor.
    expect(ai.chat().requestsOf('webKeywords')[0].user).toContain('델타 엡실론');
  });

  test('failures show in the panel and keep it', async () => {
    const memo = await memoWithCards('제타', []);
    await saveSettings({ perplexity_api_key: '' });
    act(() => view.root.render(<LiveSearchPanel item={memo} content="제타" onCardsSaved={() => {}} analyzeSeq={0} analyzeCursorPos={null} />));
    expect(view.container.textContent).toContain('Shift+Enter를 누르면 관련 정보를 검색합니다');
    act(() => view.root.render(<LiveSearchPanel item={memo} content="제타" onCardsSaved={() => {}} analyzeSeq={1} analyzeCursorPos={2} />));
    await until(() => view.container.querySelector('.live-search-notice') !== null);
    expect(view.container.querySelector('.live-search-notice')!.textContent).toBe('Perplexity API 키가 설정되지 않았습니다. 설정(⚙)에서 입력하세요.');
  });
});

describe('TodoPreviewModal', () => {
  test('items can be removed until "적용" is disabled; a blank title applies the generated one', () => {
    const onApply = vi.fn();
    const render = (showTitle: boolean) =>
      view.root.render(
        <TodoPreviewModal
          result={{ title: '생성된 제목', items: ['하나', '둘'] }}
          error={null}
          showTitle={showTitle}
          onApply={onApply}
          onClose={() => {}}
          container={view.container}
        />,
      );
    act(() => render(true));
    const title = view.container.querySelector<HTMLInputElement>('.todo-preview-title')!;
    expect(title.value).toBe('생성된 제목');
    act(() => {
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value')!.set!.call(title, '  ');
      title.dispatchEvent(new Event('input', { bubbles: true }));
    });
    act(() => button('항목 삭제', view.container.querySelector('.todo-preview-items li')!).click());
    act(() => button('적용').click());
    expect(onApply).toHaveBeenCalledWith('생성된 제목', ['둘']);
    act(() => button('항목 삭제', view.container.querySelector('.todo-preview-items li')!).click());
    expect(view.container.textContent).toContain('남은 항목이 없습니다');
    expect(button('적용').hasAttribute('disabled')).toBe(true);
  });

  test('waiting, and an error, show no items and cannot be applied', () => {
    act(() =>
      view.root.render(<TodoPreviewModal result={null} error={null} showTitle={false} onApply={() => {}} onClose={() => {}} container={view.container} />),
    );
    expect(view.container.textContent).toContain('할 일 생성 중…');
    expect(button('적용').hasAttribute('disabled')).toBe(true);
    act(() =>
      view.root.render(<TodoPreviewModal result={null} error="실패했습니다" showTitle={false} onApply={() => {}} onClose={() => {}} container={view.container} />),
    );
    expect(view.container.querySelector('.todo-preview-error')!.textContent).toBe('실패했습니다');
  });
});
