// @vitest-environment jsdom
// Web search against the fake services and the fake chat server: the exact
// requests of both services, the 429 retries, error texts, result pages, the
// live keyword search and the detail search.
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, test, vi } from 'vitest';
import { startWebSearchServer, type FakeResult, type WebSearchServer } from '../../tests/fakes/webSearchServer';
import { useChatFixture } from '../../tests/support/chatFixture';
import { httpCalls } from '../../tests/support/nodeHttp';
import { clearTestHosts, routeTestHost } from '../../tests/support/testHostsHttp';
import { saveSettings } from '../data/settings';
import {
  braveSearch,
  detailSearch,
  fetchPageText,
  formatWebResults,
  getWebSearchConfig,
  liveKeywordSearch,
  perplexitySearch,
  pickSources,
  setRandomSource,
  webSearchErrorText,
  type LiveSearchCard,
  type LiveSearchProgress,
} from './webSearch';

vi.mock('../platform/http', async () => (await import('../../tests/support/testHostsHttp')).testHostsHttp);

const ai = useChatFixture();
let web: WebSearchServer;

beforeAll(async () => {
  web = await startWebSearchServer();
});
afterAll(() => web.close());
beforeEach(() => {
  web.reset();
  routeTestHost('api.search.brave.com', web.origin);
  routeTestHost('api.perplexity.ai', web.origin);
  routeTestHost('pages.test', web.origin);
});
afterEach(() => {
  clearTestHosts();
  vi.useRealTimers();
  setRandomSource(Math.random);
});

const result = (n: number, extra: Partial<FakeResult> = {}): FakeResult => ({
  title: `결과 ${n}`,
  description: `설명 ${n}`,
  url: `https://pages.test/r${n}`,
  ...extra,
});

describe('the two services', () => {
  test('Brave: the query parameters in order, the key header, results mapped with HTML removed and descriptions cut', async () => {
    web.setResults('베타 출시', [result(1, { title: '<b>베타</b> &amp; 출시', description: 'x'.repeat(500) }), result(2, { title: '' })]);
    httpCalls.length = 0;
    const { results, error } = await braveSearch('베타 출시', web.braveKey, 7);
    expect(error).toBeNull();
    expect(results).toEqual([
      { title: '베타 & 출시', description: 'x'.repeat(400), url: 'https://pages.test/r1' },
      { title: '제목 없음', description: '설명 2', url: 'https://pages.test/r2' },
    ]);
    const [sent] = web.searches('brave');
    expect(sent.params).toEqual([
      ['q', '베타 출시'],
      ['count', '7'],
      ['text_decorations', 'false'],
      ['search_lang', 'ko'],
      ['country', 'KR'],
      ['extra_snippets', 'true'],
      ['result_filter', 'web'],
    ]);
    expect(sent.headers).toMatchObject({ accept: 'application/json', 'x-subscription-token': web.braveKey });
    expect(httpCalls[0].connectTimeout).toBe(5000);
  });

  test('Perplexity: POST with the bearer key and max_results; only the first count results are kept', async () => {
    web.setResults('질의', [result(1), result(2), result(3)]);
    httpCalls.length = 0;
    const { results, error } = await perplexitySearch('질의', web.perplexityKey, 2);
    expect(error).toBeNull();
    expect(results.map((r) => r.title)).toEqual(['결과 1', '결과 2']);
    expect(results[0].description).toBe('설명 1');
    const [sent] = web.searches('perplexity');
    expect(sent.body).toEqual({ query: '질의', max_results: 2 });
    expect(sent.headers).toMatchObject({ authorization: `Bearer ${web.perplexityKey}`, 'content-type': 'application/json' });
    expect(httpCalls[0]).toMatchObject({ method: 'POST', connectTimeout: 10_000 });
  });

  test.each([
    [401, 'Brave Search 인증 실패 (HTTP 401) — API 키를 확인하세요'],
    [403, 'Brave Search 인증 실패 (HTTP 403) — API 키를 확인하세요'],
    [422, 'Brave Search 요청 거부 (HTTP 422) — API 키 또는 요청 형식을 확인하세요'],
    [429, 'Brave Search 요청 한도 초과 (HTTP 429) — 잠시 후 다시 시도하세요'],
    [500, 'Brave Search 오류 (HTTP 500)'],
  ])('error text for HTTP %i', (status, text) => {
    expect(webSearchErrorText('Brave Search', status)).toBe(text);
  });

  test('a wrong key and an unreachable service become error texts, never throws', async () => {
    expect((await perplexitySearch('q', 'wrong')).error).toBe('Perplexity 인증 실패 (HTTP 401) — API 키를 확인하세요');
    clearTestHosts();
    routeTestHost('api.search.brave.com', 'http://127.0.0.1:1');
    expect((await braveSearch('q', 'k')).error).toMatch(/^Brave Search 요청 실패: /);
  });
});

describe('429 retries of Brave', () => {
  /** Runs the search under fake timers; answers the result and the gaps between the requests that reached the fake. */
  async function timedSearch() {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'Date'] });
    const start = Date.now();
    const search = braveSearch('q', web.braveKey);
    const gaps: number[] = [];
    for (let step = 0; step < 100 && gaps.length < web.searches('brave').length + 1; step++) {
      await vi.advanceTimersByTimeAsync(50);
      if (web.searches('brave').length === 3) break;
    }
    await vi.runAllTimersAsync();
    const outcome = await search;
    const times = web.searches('brave').map((r) => r.atMs - start);
    for (let i = 1; i < times.length; i++) gaps.push(times[i] - times[i - 1]);
    return { outcome, gaps };
  }

  test('waits 500 × (n + 1) ms plus jitter before each retry, twice at most', async () => {
    setRandomSource(() => 0.5);
    web.failNext('brave', 429, 429, 429);
    const { outcome, gaps } = await timedSearch();
    expect(outcome.error).toBe('Brave Search 요청 한도 초과 (HTTP 429) — 잠시 후 다시 시도하세요');
    expect(web.searches('brave')).toHaveLength(3);
    // 500 + 250 before the first retry, 1000 + 250 before the second (to the fake timers' 50 ms steps).
    expect(gaps[0]).toBeGreaterThanOrEqual(750);
    expect(gaps[0]).toBeLessThan(850);
    expect(gaps[1]).toBeGreaterThanOrEqual(1250);
    expect(gaps[1]).toBeLessThan(1350);
  });

  test('a retry that succeeds answers its results', async () => {
    setRandomSource(() => 0);
    web.setResults('q', [result(1)]);
    web.failNext('brave', 429);
    const { outcome } = await timedSearch();
    expect(outcome).toEqual({ results: [{ title: '결과 1', description: '설명 1', url: 'https://pages.test/r1' }], error: null });
    expect(web.searches('brave')).toHaveLength(2);
  });
});

describe('result pages', () => {
  test('readable text only: navigation, scripts and styles removed, whitespace collapsed; public hosts only', async () => {
    httpCalls.length = 0;
    expect(await fetchPageText('https://pages.test/page/article')).toBe('새 기능 출시\n베타 출시는 다음 달이다.');
    expect(httpCalls[0]).toMatchObject({ connectTimeout: 8000, publicOnly: true });
    expect(await fetchPageText('https://pages.test/page/long')).toBe('가'.repeat(2500));
  });

  test.each([
    ['a PDF', 'https://pages.test/page/doc.pdf'],
    ['a 404', 'https://pages.test/page/missing'],
    ['another scheme', 'ftp://pages.test/page/article'],
    ['no address', 'not a url'],
  ])('%s gives nothing', async (_name, address) => {
    expect(await fetchPageText(address)).toBeNull();
  });

  test('a page whose head does not come within 10 seconds gives nothing', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    const text = fetchPageText('https://pages.test/page/slow');
    await vi.advanceTimersByTimeAsync(10_000);
    expect(await text).toBeNull();
  });
});

describe('formatting and sources', () => {
  test('numbered results separated by blank lines; none gives the no-result text', () => {
    expect(formatWebResults([])).toBe('검색 결과가 없습니다.');
    expect(formatWebResults([{ title: 'A', description: 'a', url: 'u1' }, { title: 'B', description: 'b', url: 'u2' }])).toBe(
      '[1] A\na\n링크: u1\n\n[2] B\nb\n링크: u2',
    );
  });

  test.each([
    ['the answer’s sources, trimmed and cut to max', [{ title: ' T ', url: ' https://x ' }, { url: 'https://y' }, { url: 'https://z' }], [
      { title: 'T', url: 'https://x' },
      { title: '', url: 'https://y' },
    ]],
    ['entries without a url fall back to the results', [{ title: 'no url' }, 'text'], [
      { title: '결과 1', url: 'https://pages.test/r1' },
      { title: '결과 2', url: 'https://pages.test/r2' },
    ]],
    ['not a list falls back too', null, [
      { title: '결과 1', url: 'https://pages.test/r1' },
      { title: '결과 2', url: 'https://pages.test/r2' },
    ]],
  ])('%s', (_name, value, expected) => {
    const results = [1, 2, 3].map((n) => ({ ...result(n) }));
    expect(pickSources(value, results, 2)).toEqual(expected);
  });
});

describe('configuration', () => {
  test.each([
    [{}, 'Brave Search API 키가 설정되지 않았습니다. 설정(⚙)에서 입력하세요.'],
    [{ web_search_provider: 'perplexity', brave_search_api_key: 'b' }, 'Perplexity API 키가 설정되지 않았습니다. 설정(⚙)에서 입력하세요.'],
  ])('missing key: %j', async (settings, error) => {
    await saveSettings(settings);
    expect(await getWebSearchConfig()).toEqual({ cfg: null, error });
  });

  test('the chosen service, trimmed key, sensitivity and range', async () => {
    await saveSettings({ perplexity_api_key: ' p ', web_search_provider: 'perplexity', search_keyword_sensitivity: 'sensitive', search_keyword_range: '60' });
    expect((await getWebSearchConfig()).cfg).toEqual({ provider: 'perplexity', key: 'p', sensitivity: 'sensitive', range: 60 });
    await saveSettings({ web_search_provider: 'other', brave_search_api_key: 'b', search_keyword_sensitivity: 'x', search_keyword_range: '33' });
    expect((await getWebSearchConfig()).cfg).toEqual({ provider: 'brave', key: 'b', sensitivity: 'normal', range: 20 });
  });
});

describe('live keyword search', () => {
  async function configure() {
    await ai.configure();
    await saveSettings({ web_search_provider: 'perplexity', perplexity_api_key: web.perplexityKey });
  }

  async function run(content: string, cursor: number | null, shown: string[] = []) {
    const cards: LiveSearchCard[] = [];
    const progress: LiveSearchProgress[] = [];
    const outcome = await liveKeywordSearch({ content, cursor, shown_keywords: shown }, (card) => cards.push(card), (p) => progress.push(p));
    return { outcome, cards, progress };
  }

  test('a quoted term outside the excerpt is searched even when the model answers prose; the JSON error is reported', async () => {
    await configure();
    ai.chat().script('webKeywords', { content: '검색할 것이 없어 보입니다.' });
    ai.chat().script('cardSummary', { content: '{"title":"베타 런치","summary":"다음 달 출시되는 베타 버전입니다.","sources":[{"title":"기사","url":"https://pages.test/r1"}]}' });
    web.setResults('beta launch', [result(1)]);
    const content = `'beta launch' 일정.${' 그리고 다른 이야기'.repeat(10)} 끝`;
    const { outcome, cards, progress } = await run(content, content.length);
    expect(outcome).toEqual({
      cards: [{ kind: 'word', keyword: 'beta launch', query: 'beta launch', title: '베타 런치', summary: '다음 달 출시되는 베타 버전입니다.', sources: [{ title: '기사', url: 'https://pages.test/r1' }] }],
      searched_keywords: ['beta launch'],
      error: null,
      errors: ['gemma4 키워드 판단 실패: 응답이 JSON 형식이 아닙니다'],
    });
    expect(cards).toEqual(outcome.cards);
    expect(progress[0]).toEqual({ stage: 'llm', excerpt: expect.not.stringContaining('beta launch') });
    expect(progress.slice(1)).toEqual([{ stage: 'search', keywords: ['beta launch'] }, { stage: 'done', note: null }]);
    const [pick] = ai.chat().requestsOf('webKeywords');
    expect(pick.body).toMatchObject({ max_tokens: 1200 });
    expect(pick.user).toMatch(/^\[사용자 메모 발췌 텍스트\]\n.+\n\n지금 검색할 가치가 있는 단어를 JSON 배열로 뽑아줘\.$/s);
  });

  test('candidates below the confidence floor and keywords already shown are not searched; the summary falls back on errors', async () => {
    await configure();
    ai.chat().script('webKeywords', {
      content: JSON.stringify([
        { keyword: '가나다', query: '가나다 뜻', confidence: 0.9 },
        { keyword: '라마바', confidence: 0.8 },
        { keyword: '약한 것', confidence: 0.2 },
        { keyword: '', query: 'x', confidence: 1 },
      ]),
    });
    ai.chat().script('cardSummary', { status: 500 });
    web.setResults('라마바', [result(1, { description: 'd'.repeat(150) }), result(2), result(3), result(4)]);
    const { outcome } = await run('가나다 라마바 약한 것', null, ['가나다']);
    expect(web.searches('perplexity').map((r) => (r.body as { query: string }).query)).toEqual(['라마바']);
    expect(outcome.cards).toEqual([
      {
        kind: 'word',
        keyword: '라마바',
        query: '라마바',
        title: '라마바',
        summary: 'd'.repeat(100),
        sources: [1, 2, 3].map((n) => ({ title: `결과 ${n}`, url: `https://pages.test/r${n}` })),
      },
    ]);
    expect(outcome.errors).toHaveLength(1);
    expect(outcome.errors[0]).toMatch(/^gemma4 요약 실패\('라마바'\): /);
  });

  test('nothing to search says so; without a key or AI the configuration error is the result', async () => {
    await configure();
    ai.chat().script('webKeywords', { content: '[]' });
    const { outcome, progress } = await run('그냥 글', 2);
    expect(outcome).toEqual({ cards: [], searched_keywords: [], error: null, errors: [] });
    expect(progress.at(-1)).toEqual({ stage: 'done', note: 'gemma4 판단: 검색할 키워드가 없습니다' });

    await saveSettings({ perplexity_api_key: '' });
    expect((await run('글', 1)).outcome.error).toBe('Perplexity API 키가 설정되지 않았습니다. 설정(⚙)에서 입력하세요.');
    await saveSettings({ perplexity_api_key: 'k', ai_util_api_url: '', ai_util_model: '' });
    expect((await run('글', 1)).outcome.error).toBe('AI가 설정되지 않았습니다. 설정 > AI 설정에서 등록하세요.');
  });

  test('Brave searches start 1.1 seconds apart; a keyword without results gives no card', async () => {
    await ai.configure();
    await saveSettings({ web_search_provider: 'brave', brave_search_api_key: web.braveKey });
    ai.chat().script('webKeywords', {
      content: JSON.stringify([
        { keyword: '하나', confidence: 0.9 },
        { keyword: '둘셋', confidence: 0.8 },
      ]),
    });
    ai.chat().script('cardSummary', { content: '{"summary":"요약"}' });
    web.setResults('하나', [result(1)]);
    const startedAt = Date.now();
    const { outcome } = await run('하나 둘셋', null);
    const [first, second] = web.searches('brave');
    expect(second.atMs - first.atMs).toBeGreaterThanOrEqual(1000);
    expect(first.atMs - startedAt).toBeLessThan(1000);
    // No results for the second keyword: no card, and nothing to report.
    expect(outcome.cards.map((c) => c.keyword)).toEqual(['하나']);
    expect(outcome.searched_keywords).toEqual(['하나']);
    expect(outcome.errors).toEqual([]);
  });
});

describe('detail search', () => {
  async function configure() {
    await ai.configure();
    await saveSettings({ web_search_provider: 'perplexity', perplexity_api_key: web.perplexityKey });
  }

  test('the result pages’ text goes into the prompt (PDF and 404 left out); the answer’s explanation is returned', async () => {
    await configure();
    web.setResults('베타 출시 일정', [
      result(1, { url: 'https://pages.test/page/article' }),
      result(2, { url: 'https://pages.test/page/doc.pdf' }),
      result(3, { url: 'https://pages.test/page/missing' }),
    ]);
    ai.chat().script('detailSearch', { content: '{"title":" 베타 ","summary":" 자세한 설명 ","sources":[]}' });
    expect(await detailSearch('베타', '베타 출시 일정')).toEqual({
      title: '베타',
      summary: '자세한 설명',
      sources: [
        { title: '결과 1', url: 'https://pages.test/page/article' },
        { title: '결과 2', url: 'https://pages.test/page/doc.pdf' },
        { title: '결과 3', url: 'https://pages.test/page/missing' },
      ],
      error: null,
    });
    const [request] = ai.chat().requestsOf('detailSearch');
    expect(request.body).toMatchObject({ max_tokens: 1200 });
    expect(request.user).toContain('링크: https://pages.test/page/article\n본문 발췌: 새 기능 출시\n베타 출시는 다음 달이다.\n\n[2]');
    expect((request.user as string).match(/본문 발췌/g)).toHaveLength(1);
  });

  test('a reply that is no explanation lists the results instead; no results and errors are texts', async () => {
    await configure();
    web.setResults('키', [result(1), result(2)]);
    ai.chat().script('detailSearch', { content: 'prose' });
    expect(await detailSearch('키', '')).toEqual({
      title: '키',
      summary: '결과 1\n설명 1\n\n결과 2\n설명 2',
      sources: [1, 2].map((n) => ({ title: `결과 ${n}`, url: `https://pages.test/r${n}` })),
      error: null,
    });
    expect((await detailSearch('없음', 'none')).error).toBe('검색 결과가 없습니다. 잠시 후 다시 시도해 주세요.');
    web.failNext('perplexity', 429);
    expect((await detailSearch('키', '키')).error).toBe('웹검색 실패: Perplexity 요청 한도 초과 (HTTP 429) — 잠시 후 다시 시도하세요');
  });
});
