// The utility tasks against the fake chat server, which tells them apart by
// their prompts: what each sends, and how each answer is checked.
import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { useChatFixture } from '../../tests/support/chatFixture';
import { AI_REPLY_NOT_JSON, AI_REPLY_TOO_LONG } from './chatClient';
import { EMPTY_DATE_FILTER } from './dateFilter';
import { JSON_ONLY_RETRY, ORGANIZE_PROMPT, TITLE_PROMPT } from './promptTexts';
import {
  analyzeQuery,
  analyzeQueryWithAi,
  describeImage,
  extractKeywords,
  extractTodoList,
  judgeRelevance,
  ORGANIZE_EMPTY,
  organizeMemo,
  parseOrganizePresets,
  serializeOrganizePresets,
  validateExtraction,
  validateTodoList,
} from './prompts';

vi.mock('../platform/http', async () => (await import('../../tests/support/nodeHttp')).nodeHttp);

const ai = useChatFixture();
const json = (value: unknown) => ({ content: JSON.stringify(value) });

beforeEach(async () => {
  // Wednesday 18 March 2026, late morning in Seoul and early morning in UTC.
  vi.useFakeTimers({ toFake: ['Date'] });
  vi.setSystemTime(new Date('2026-03-18T10:30:00+09:00'));
  await ai.configure();
});
afterEach(() => vi.useRealTimers());

describe('query analysis', () => {
  test('prose twice: one retry, then the pattern parser alone', async () => {
    ai.chat().script('queryAnalysis', { content: '어제 회의록을 찾으시는군요.' }, { content: '네, 알겠습니다.' });
    expect(await analyzeQuery('어제 회의록')).toEqual({
      keywords: [],
      cleaned: '회의록',
      filter: { ...EMPTY_DATE_FILTER, dateStart: '2026-03-17', dateEnd: '2026-03-17' },
    });
    const [first, retry] = ai.chat().requestsOf('queryAnalysis');
    expect(first.body).toMatchObject({ max_tokens: 400, temperature: 0.1, messages: [{ role: 'system' }, { role: 'user', content: '어제 회의록' }] });
    expect(first.system).toMatch(/^오늘은 2026-03-18 \(수요일\), 현재 시각 \d\d:\d\d/);
    expect(first.system).toContain('예시 (오늘이 2026-03-18일 때):');
    expect(first.system).toContain('"어제 오후에 쓴 배포 메모" → {"keywords":["배포","deploy"],"date_start":"2026-03-17","date_end":"2026-03-17"');
    expect(first.system).toContain('"지난주 주말에 수정한 일정" → {"keywords":["일정","schedule"],"date_start":"2026-03-09","date_end":"2026-03-15"');
    expect(retry.system).toBe(`${first.system}\n\n${JSON_ONLY_RETRY}`);
  });

  test('a JSON answer on the retry is used', async () => {
    ai.chat().script('queryAnalysis', { content: '잠시만요' }, json({ keywords: ['배포', 'deploy'], hour_start: 12, hour_end: 24, cleaned: '배포 메모' }));
    expect(await analyzeQueryWithAi('오후에 쓴 배포 메모')).toEqual({
      keywords: ['배포', 'deploy'],
      cleaned: '배포 메모',
      filter: { ...EMPTY_DATE_FILTER, hourStart: 12, hourEnd: 24 },
    });
  });

  test('a failing server is not retried and leaves the pattern parser', async () => {
    ai.chat().script('queryAnalysis', { status: 500 });
    expect(await analyzeQuery('지난주 회의')).toEqual({
      keywords: [],
      cleaned: '회의',
      filter: { ...EMPTY_DATE_FILTER, dateStart: '2026-03-09', dateEnd: '2026-03-15' },
    });
    expect(ai.chat().requestsOf('queryAnalysis')).toHaveLength(1);
  });

  test('a model that found no dates gets the query\'s own, and loses the date words as keywords', async () => {
    ai.chat().script('queryAnalysis', json({ keywords: ['어제', '회의록', 'meeting notes'], cleaned: '어제 회의록' }));
    expect(await analyzeQuery('어제 회의록')).toEqual({
      keywords: ['회의록', 'meeting notes'],
      cleaned: '회의록',
      filter: { ...EMPTY_DATE_FILTER, dateStart: '2026-03-17', dateEnd: '2026-03-17' },
    });
  });

  test('validateExtraction checks each field', () => {
    const twelve = Array.from({ length: 12 }, (_, i) => `k${i}`);
    expect(validateExtraction([1], 'q')).toBeNull();
    expect(validateExtraction('text', 'q')).toBeNull();
    expect(
      validateExtraction({ keywords: [2024, ' 배포 ', '', '배포', null, { a: 1 }], cleaned: '  ', hour_start: 21, hour_end: 21, weekdays: [0, 1, 2, 3, 4, 5, 6] }, '질의'),
    ).toEqual({ keywords: ['2024', '배포'], cleaned: '질의', filter: { ...EMPTY_DATE_FILTER } });
    expect(validateExtraction({ keywords: twelve, cleaned: ' 일정 ', field: 'updated' }, 'q')).toEqual({
      keywords: twelve.slice(0, 10),
      cleaned: '일정',
      filter: { ...EMPTY_DATE_FILTER, field: 'updated' },
    });
  });
});

describe('extractKeywords', () => {
  test('a list: the query itself, blanks and repeats dropped, at most 10', async () => {
    ai.chat().script('keywords', json(['Deploy Plan', '배포', 'deploy', '배포', ' ', 3, ...Array.from({ length: 12 }, (_, i) => `x${i}`)]));
    expect(await extractKeywords(' deploy plan ')).toEqual(['배포', 'deploy', '3', 'x0', 'x1', 'x2', 'x3', 'x4', 'x5', 'x6']);
    expect(ai.chat().requestsOf('keywords')[0].body).toMatchObject({ max_tokens: 200, temperature: 0.1 });
  });

  test.each([[json({ keywords: ['a'] })], [{ content: 'not json' }], [{ status: 429 }]])('anything else gives none: %j', async (reply) => {
    ai.chat().script('keywords', reply);
    expect(await extractKeywords('q')).toEqual([]);
  });
});

describe('judgeRelevance', () => {
  const items = [
    { id: 12, title: '배포 절차', content: '가'.repeat(600) },
    { id: 34, title: '점심', content: '김밥' },
  ];

  test('no items: no call', async () => {
    expect(await judgeRelevance('배포', [])).toEqual(new Map());
    expect(ai.chat().requests).toEqual([]);
  });

  test('the request lists each item, and valid judgements are kept', async () => {
    ai.chat().script(
      'relevance',
      json({ judgments: [{ id: 12, relevant: true }, { id: '34', relevant: 'false' }, { id: 'x', relevant: true }, { id: 5, relevant: 'maybe' }, 7] }),
    );
    expect(await judgeRelevance('배포', items)).toEqual(new Map([[12, true], [34, false]]));
    expect(ai.chat().requestsOf('relevance')[0].user).toBe(
      `[검색 질문]\n배포\n\n[검색 결과 항목]\n(id: 12) 제목: 배포 절차\n내용: ${'가'.repeat(500)}\n\n(id: 34) 제목: 점심\n내용: 김밥\n\n` +
        '위 각 항목의 관련성을 판정해 JSON으로 답해줘.',
    );
  });

  test('a bare list is read too', async () => {
    ai.chat().script('relevance', json([{ id: 34, relevant: false }]));
    expect(await judgeRelevance('배포', items)).toEqual(new Map([[34, false]]));
  });

  test.each([[json({ verdict: 'ok' })], [{ content: '모두 관련 있음' }], [{ status: 500 }]])('a failed judge is null: %j', async (reply) => {
    ai.chat().script('relevance', reply);
    expect(await judgeRelevance('배포', items)).toBeNull();
  });
});

describe('organizeMemo', () => {
  test.each([
    [500, 2048],
    [1500, 3000],
    [6000, 8192],
  ])('a memo of %i characters is organised with max_tokens %i, then titled', async (length, maxTokens) => {
    const memo = '메'.repeat(length);
    const organised = `## 정리\n${'정'.repeat(2500)}`;
    ai.chat().script('organize', { content: organised });
    ai.chat().script('title', { content: '「회의 정리」\n둘째 줄' });
    expect(await organizeMemo(memo, null)).toEqual({ content: organised, title: '회의 정리' });
    const [organize, title] = ai.chat().requests;
    expect(organize.system).toBe(ORGANIZE_PROMPT);
    expect(organize.user).toBe(`다음 메모를 정리해줘:\n\n${memo}`);
    expect(organize.body).toMatchObject({ max_tokens: maxTokens, temperature: 0.3 });
    expect(title.system).toBe(TITLE_PROMPT);
    expect(title.user).toBe(`다음 메모의 제목을 지어줘:\n\n${organised.slice(0, 2000)}`);
    expect(title.body).toMatchObject({ max_tokens: 128, temperature: 0.3 });
  });

  test('a user instruction replaces the default prompt; no title when asked for none', async () => {
    ai.chat().script('organize', { content: '- 하나' });
    expect(await organizeMemo('하나', '  표로 정리  ', { generateTitle: false })).toEqual({ content: '- 하나', title: '' });
    const [organize] = ai.chat().requests;
    expect(organize.system).toContain('지침:\n표로 정리\n\n공통 규칙:');
    expect(ai.chat().requests).toHaveLength(1);
  });

  test('a failed title is empty; a failed organiser fails', async () => {
    ai.chat().script('organize', { content: '본문' }, { status: 500 });
    ai.chat().script('title', { status: 429 });
    expect(await organizeMemo('메모', undefined, {})).toEqual({ content: '본문', title: '' });
    await expect(organizeMemo('메모', '')).rejects.toThrow('AI API error 500 (127.0.0.1)');
  });

  test.each([
    ['blank', { content: ' \n ' }],
    ['only thinking', { content: ['<think>정리해 보면', '</think>'] }],
  ])('an answer with no text (%s) is a failure, and no title is asked for', async (_name, reply) => {
    ai.chat().script('organize', reply);
    await expect(organizeMemo('메모', null)).rejects.toThrow(ORGANIZE_EMPTY);
    expect(ai.chat().requestsOf('title')).toEqual([]);
  });

  test('a server that answers one JSON completion to the streamed asks: organised and titled', async () => {
    const completion = (content: string) => JSON.stringify({ choices: [{ message: { role: 'assistant', content }, finish_reason: 'stop' }] });
    ai.chat().script('organize', { raw: completion('## 정리\n- 하나'), type: 'application/json' });
    ai.chat().script('title', { raw: completion('"정리된 제목"'), type: 'text/plain; charset=utf-8' });
    expect(await organizeMemo('메모', null)).toEqual({ content: '## 정리\n- 하나', title: '정리된 제목' });
    expect(ai.chat().requests.map((request) => request.body?.stream)).toEqual([true, true]);
  });

  test('an answer stopped at the token limit is refused, and asks for no title; a title stopped there is empty', async () => {
    const cut = (content: string) => ({ raw: `data: {"choices":[{"delta":{"content":${JSON.stringify(content)}},"finish_reason":"length"}]}\n\n` });
    ai.chat().script('organize', cut('## 앞 절반'));
    await expect(organizeMemo('메모', null)).rejects.toThrow(AI_REPLY_TOO_LONG);
    expect(ai.chat().requestsOf('title')).toEqual([]);
    ai.chat().script('organize', { content: '본문' });
    ai.chat().script('title', cut('아주 긴 제목의 앞'));
    expect(await organizeMemo('메모', null)).toEqual({ content: '본문', title: '' });
  });

  test('the signal cancels the title too, and the call fails as cancelled rather than untitled', async () => {
    ai.chat().script('organize', { content: '본문' });
    ai.chat().script('title', { content: '제목', after: new Promise(() => undefined) });
    const controller = new AbortController();
    const call = organizeMemo('메모', null, { signal: controller.signal });
    await vi.waitFor(() => expect(ai.chat().requestsOf('title')).toHaveLength(1));
    controller.abort();
    await expect(call).rejects.toMatchObject({ name: 'AbortError' });
    await vi.waitFor(() => expect(ai.chat().abandoned()).toBe(1));
  });
});

describe('organise presets', () => {
  test('entries need a title and an instruction; a missing id is new on every parse', () => {
    const stored = JSON.stringify([
      { id: 'keep', title: ' 회의록 ', instruction: ' 표로 ' },
      { title: '새것', instruction: '요약' },
      { id: 'x', title: ' ', instruction: 'y' },
      'text',
    ]);
    const first = parseOrganizePresets(stored);
    const second = parseOrganizePresets(stored);
    expect(first[0]).toEqual({ id: 'keep', title: '회의록', instruction: '표로' });
    expect(first).toHaveLength(2);
    expect(first[1].id).not.toBe('');
    expect(first[1].id).not.toBe(second[1].id);
    expect(parseOrganizePresets(serializeOrganizePresets(first))).toEqual(first);
  });

  test.each(['', '  ', '{oops', '{"a":1}'])('%j reads as no presets', (text) => {
    expect(parseOrganizePresets(text)).toEqual([]);
  });
});

describe('to-do extraction', () => {
  test('the request, and a list checked item by item', async () => {
    const items = [' 서버 점검하기 ', 7, '서버 점검하기', '', ...Array.from({ length: 25 }, (_, i) => `할 일 ${i}`)];
    ai.chat().script('todo', json({ title: '  ', items }));
    const list = await extractTodoList('내일 서버 점검');
    expect(list.title).toBe('서버 점검하기');
    expect(list.items).toHaveLength(20);
    expect(list.items.slice(0, 2)).toEqual(['서버 점검하기', '할 일 0']);
    expect(ai.chat().requestsOf('todo')[0].user).toBe('다음 텍스트에서 할 일 목록을 만들어줘:\n\n내일 서버 점검');
    expect(ai.chat().requestsOf('todo')[0].body).toMatchObject({ max_tokens: 1024, temperature: 0.1 });
  });

  test.each<[string, Parameters<ReturnType<typeof ai.chat>['script']>[1], string]>([
    ['prose', { content: '할 일이 없네요' }, AI_REPLY_NOT_JSON],
    ['no text items', json({ title: 't', items: [1, null] }), '할 일을 추출하지 못했습니다'],
    ['a bare list', json(['a']), '할 일을 추출하지 못했습니다'],
    ['a server error', { status: 500 }, 'AI API error 500 (127.0.0.1)'],
    ['a whole list stopped at the token limit', { raw: '{"choices":[{"message":{"content":"{\\"items\\":[\\"a\\"]}"},"finish_reason":"length"}]}' }, AI_REPLY_TOO_LONG],
  ])('%s fails with its text', async (_name, reply, message) => {
    ai.chat().script('todo', reply);
    await expect(extractTodoList('텍스트')).rejects.toThrow(message);
  });

  test('validateTodoList keeps a given title', () => {
    expect(validateTodoList({ title: ' 점검 ', items: ['a'] })).toEqual({ title: '점검', items: ['a'] });
  });
});

test('describeImage sends the image and the request as two parts', async () => {
  ai.chat().script('imageDescription', { content: '<think>보자</think>노트북 화면에 코드가 보인다.' });
  expect(await describeImage('data:image/png;base64,AAAA')).toBe('노트북 화면에 코드가 보인다.');
  const [request] = ai.chat().requestsOf('imageDescription');
  expect(request.user).toEqual([
    { type: 'image_url', image_url: { url: 'data:image/png;base64,AAAA' } },
    { type: 'text', text: '이 이미지를 설명해줘.' },
  ]);
  expect(request.body).toMatchObject({ max_tokens: 300, temperature: 0.3 });
});
