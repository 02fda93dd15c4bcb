// The chat agent's turn against the scripted fake chat server over a real
// SQLite: routing, folder and memo creation, search with its fallbacks, the
// streamed answer, stopping, and the prompt budgets of references.
import { afterEach, describe, expect, test, vi } from 'vitest';
import { useChatFixture } from '../../../tests/support/chatFixture';
import { folder, item } from '../../../tests/support/dataFixtures';
import { useFsVault } from '../../../tests/support/fsVault';
import { dataApi } from '../../data/dataApi';
import { attachmentsContext, loadChatAttachments, type LoadedReference } from './chatContext';
import { CHAT_SYSTEM_PROMPT } from './chatPrompts';
import { AI_REPLY_CUT, AI_REPLY_TOO_LONG } from '../chatClient';
import { ANSWER_CUT_TEXT, MAX_ANSWER_CHARS, runTurn, type TurnHost } from './chatTurn';
import type { ChatAttachment, ChatMessage } from './chatTypes';

vi.mock('../../platform/http', async () => (await import('../../../tests/support/nodeHttp')).nodeHttp);

const ai = useChatFixture();
const vault = useFsVault(ai.shell);

function recorder() {
  const seen = { messages: [] as ChatMessage[], error: '', statuses: [] as string[], attachments: null as ChatAttachment[] | null, changed: 0 };
  const host: TurnHost = {
    setMessages: (messages) => (seen.messages = messages),
    setStatus: (text) => seen.statuses.push(text),
    setError: (text) => (seen.error = text),
    setAttachments: (list) => (seen.attachments = list),
    dataChanged: () => seen.changed++,
  };
  return { seen, host };
}

async function turn(text: string, options: { base?: ChatMessage[]; attachments?: ChatAttachment[]; forcedQuery?: string; signal?: AbortSignal } = {}) {
  const { seen, host } = recorder();
  await runTurn(
    { text, base: options.base ?? [], attachments: options.attachments ?? [], forcedQuery: options.forcedQuery, signal: options.signal ?? new AbortController().signal },
    host,
  );
  return seen;
}

const route = (fields: Record<string, unknown>) => ({ content: JSON.stringify({ search: false, web: false, action: null, query: '', ...fields }) });
const folderNames = async () => (await dataApi.getProjects()).projects.map((project) => project.name).sort();
const last = (messages: ChatMessage[]) => messages[messages.length - 1];

describe('creating folders and memos', () => {
  test.each([
    {
      name: 'an exact folder exists: nothing is created',
      folders: ['회의록'],
      script: () => ai.chat().script('folderName', { content: '{"name":"회의록"}' }),
      answer: "'회의록' 폴더가 이미 있어요.",
      after: ['회의록'],
    },
    {
      name: 'only a longer name exists: the exact folder is made',
      folders: ['회의록 2024'],
      script: () => ai.chat().script('folderName', { content: '{"name":" 회의록 "}' }),
      answer: "'회의록' 폴더를 만들었어요.",
      after: ['회의록', '회의록 2024'],
    },
    {
      name: 'no name found',
      folders: [],
      script: () => ai.chat().script('folderName', { content: '{"name":""}' }),
      answer: '만들 폴더 이름을 찾지 못했어요. "회의록 폴더 만들어줘"처럼 이름을 알려주세요.',
      after: [],
    },
  ])('folder: $name', async ({ folders, script, answer, after }) => {
    await ai.configure();
    for (const name of folders) await folder(name);
    ai.chat().script('router', route({ action: 'folder' }));
    script();
    const seen = await turn('회의록 폴더 만들어줘');
    expect(last(seen.messages)).toMatchObject({ role: 'assistant', content: answer });
    expect(await folderNames()).toEqual(after);
    expect(ai.chat().requestsOf('chatAnswer')).toHaveLength(0);
  });

  test('a memo without a folder goes into "AI 메모", made on first use and reused after', async () => {
    await ai.configure();
    ai.chat().script('router', route({ action: 'memo' }), route({ action: 'memo' }));
    ai.chat().script(
      'memoWriter',
      { content: '{"folder":null,"kind":"memo","title":"장보기","content":"- 우유\\n- 달걀"}' },
      { content: '```json\n{"kind":"todo","title":"","content":"전화하기"}\n```' },
    );
    const first = await turn('우유랑 달걀 메모해줘');
    expect(last(first.messages).content).toBe("'AI 메모' 폴더에 메모 '장보기'을(를) 저장했어요. 폴더가 없어서 새로 만들었어요.");
    expect(last(first.messages).created?.folders).toHaveLength(1);
    expect(first.changed).toBe(1);
    const second = await turn('엄마한테 전화하기 할일로 추가해줘');
    expect(last(second.messages).content).toBe("'AI 메모' 폴더에 할일 '엄마한테 전화하기 할일로 추가해줘'을(를) 저장했어요.");
    expect(last(second.messages).created).toMatchObject({ folders: [], items: [{ kind: 'todo', project_name: 'AI 메모' }] });
    expect(await folderNames()).toEqual(['AI 메모']);
    const writer = ai.chat().requestsOf('memoWriter')[0];
    expect(writer.user).toBe('user: 우유랑 달걀 메모해줘');
  });

  test('a memo naming 업무 goes into 업무팀; a 500-character folder name with path characters is cut to 50', async () => {
    await ai.configure();
    const team = await folder('업무팀');
    ai.chat().script('router', route({ action: 'memo' }), route({ action: 'memo' }));
    const long = `../${'가'.repeat(497)}`;
    ai.chat().script(
      'memoWriter',
      { content: '{"folder":"업무","kind":"memo","title":"보고","content":"주간 보고"}' },
      { content: JSON.stringify({ folder: long, kind: 'memo', title: 't'.repeat(200), content: 'x' }) },
    );
    const seen = await turn('업무 폴더에 주간 보고 적어줘');
    expect(last(seen.messages).created?.items[0].project_id).toBe(team);
    await turn('메모해줘');
    const made = (await dataApi.getProjects()).projects.find((project) => project.name.startsWith('../'))!;
    expect(made.name).toBe(long.slice(0, 50));
    const files = [...vault().snapshot().keys()];
    expect(files.some((rel) => rel.includes(made.uid))).toBe(true);
    expect(files.filter((rel) => rel.split('/').some((part) => part === '..' || part.startsWith('.'))).every((rel) => rel.startsWith('.corviknote/'))).toBe(true);
    const items = await dataApi.getProjectItems(made.id);
    expect(items.items[0].title).toHaveLength(80);
  });
});

describe('search and answer', () => {
  test('a router answer that is not JSON gives a plain streamed answer with the system prompt and time', async () => {
    await ai.configure();
    ai.chat().script('router', { content: '라우팅 불가' });
    ai.chat().script('chatAnswer', { content: ['안녕', '하세요'], chunkBytes: 3 });
    const seen = await turn('안녕');
    expect(seen.messages).toEqual([
      { role: 'user', content: '안녕' },
      { role: 'assistant', content: '안녕하세요' },
    ]);
    const [answer] = ai.chat().requestsOf('chatAnswer');
    expect(answer.system).toMatch(new RegExp(`^${CHAT_SYSTEM_PROMPT.slice(0, 30)}[^]*\\n\\n현재 시각: \\d{4}-\\d\\d-\\d\\d`));
    expect(answer.body).toMatchObject({ temperature: 0.7, max_tokens: 1024, stream: true });
    expect(ai.chat().requestsOf('router')[0].body).toMatchObject({ max_tokens: 250, temperature: 0.1 });
  });

  test('a found memo: search block, grounded answer at temperature 0.3', async () => {
    await ai.configure();
    const f = await folder('업무');
    await item(f, { title: '예산 회의', content: '내년 예산 회의 결과: 20% 증액' });
    ai.chat().script('router', route({ search: true, query: '예산' }));
    ai.chat().script('queryAnalysis', { content: '{"keywords":["예산"],"date_filter":null}' });
    ai.chat().script('chatAnswer', { content: '예산 회의 메모가 있어요.' });
    const seen = await turn('예산 메모 찾아줘');
    const answer = last(seen.messages);
    expect(answer.search?.items.map((entry) => entry.title)).toEqual(['예산 회의']);
    expect(answer.content).toBe('예산 회의 메모가 있어요.');
    const request = ai.chat().requestsOf('chatAnswer')[0];
    expect(request.system).toContain("[메모] 예산 회의 (폴더: 업무, 작성 ");
    expect(request.body).toMatchObject({ temperature: 0.3 });
    expect((request.body!.messages as unknown[]).length).toBe(2);
  });

  test('nothing found offers the options; picking one searches it without re-interpretation', async () => {
    await ai.configure();
    const f = await folder('휴가');
    await item(f, { title: '제주 일정', content: '제주도 3박 4일' });
    ai.chat().script('router', route({ search: true, query: '섬 여행' }));
    ai.chat().script('reinterpret', {
      content: '{"options":[{"label":"제주 여행 계획","query":"제주"},{"label":"같은 검색","query":"제주"},{"label":"섬 사진","query":"사진"},{"label":"","query":"x"}]}',
    });
    const seen = await turn('섬 여행 메모 찾아줘');
    const offer = last(seen.messages);
    expect(offer.content).toBe("'섬 여행'(으)로는 관련 메모를 찾지 못했어요. 어떤 것을 찾으시는지 선택해 주세요.");
    expect(offer.options).toEqual([
      { label: '제주 여행 계획', query: '제주' },
      { label: '섬 사진', query: '사진' },
    ]);
    expect(ai.chat().requestsOf('reinterpret')[0].user).toBe('사용자 메시지: 섬 여행 메모 찾아줘\n실패한 검색어: 섬 여행\n\n[웹 검색 결과]\n(웹 검색 결과 없음)');
    expect(ai.chat().requestsOf('chatAnswer')).toHaveLength(0);

    ai.chat().script('chatAnswer', { content: '제주 일정 메모가 있어요.' });
    const picked = await turn("'제주' 메모를 찾아줘", { base: seen.messages, forcedQuery: '제주' });
    expect(ai.chat().requestsOf('router')).toHaveLength(1);
    expect(ai.chat().requestsOf('reinterpret')).toHaveLength(1);
    expect(last(picked.messages).search?.items.map((entry) => entry.title)).toEqual(['제주 일정']);
    const request = ai.chat().requestsOf('chatAnswer')[0];
    expect(request.system).toContain("사용자가 제안된 선택지에서 '제주' 검색을 골랐다.");
    expect((request.body!.messages as { content: string }[]).map((message) => message.content).slice(1)).toEqual([
      '섬 여행 메모 찾아줘',
      "'제주' 메모를 찾아줘",
    ]);
  });

  test('a date-only question searches the period; the block carries the filter and its label', async () => {
    await ai.configure();
    const f = await folder('일기');
    const old = await item(f, { title: '지난해 메모', content: '작년 기록' });
    await item(f, { title: '올해 메모', content: '올해 기록' });
    ai.sql.database().prepare("UPDATE project_items SET created_at = '2025-05-01T10:00:00.000000' WHERE id = ?").run(old);
    ai.chat().script('router', route({ search: true, query: '' }));
    ai.chat().script('queryAnalysis', { content: '{"keywords":[],"date_start":"2025-01-01","date_end":"2025-12-31"}' });
    ai.chat().script('chatAnswer', { content: '작년 메모예요.' });
    const seen = await turn('2025-01-01부터 2025-12-31까지 쓴 메모 보여줘');
    const block = last(seen.messages).search!;
    expect(block.filter).toMatchObject({ dateStart: '2025-01-01', dateEnd: '2025-12-31', field: 'created' });
    expect(block.query).toBe('2025-01-01 ~ 2025-12-31 · 작성일');
    expect(block.items.map((entry) => entry.title)).toEqual(['지난해 메모']);
    expect(ai.chat().requestsOf('chatAnswer')[0].system).toContain('해석된 기간(2025-01-01 ~ 2025-12-31 · 작성일) 조건을 만족하며');
  });

  test('a search without a topic asks back', async () => {
    await ai.configure();
    ai.chat().script('router', route({ search: true, query: '' }));
    ai.chat().script('queryAnalysis', { content: '{"keywords":[],"date_filter":null}' });
    ai.chat().script('chatAnswer', { content: '어떤 주제의 메모를 찾으세요?' });
    await turn('메모 검색해줘');
    expect(ai.chat().requestsOf('chatAnswer')[0].system).toContain('구체적인 주제·키워드가 없다');
  });
});

describe('stopping and failures', () => {
  test('a stop before the first piece removes the empty answer silently', async () => {
    await ai.configure();
    ai.chat().script('router', { content: '{}' });
    ai.chat().script('chatAnswer', { silent: true });
    const stop = new AbortController();
    const { seen, host } = recorder();
    const running = runTurn({ text: '안녕', base: [], attachments: [], signal: stop.signal }, host);
    await vi.waitFor(() => expect(ai.chat().requestsOf('chatAnswer')).toHaveLength(1));
    stop.abort();
    await running;
    expect(seen.messages).toEqual([{ role: 'user', content: '안녕' }]);
    expect(seen.error).toBe('');
  });

  test('a stop while the router is asked cancels its request and ends the turn at once', async () => {
    await ai.configure();
    ai.chat().script('router', { silent: true });
    const stop = new AbortController();
    const { seen, host } = recorder();
    const running = runTurn({ text: '안녕', base: [], attachments: [], signal: stop.signal }, host);
    await vi.waitFor(() => expect(ai.chat().requestsOf('router')).toHaveLength(1));
    stop.abort();
    await running;
    await vi.waitFor(() => expect(ai.chat().abandoned()).toBe(1));
    expect(ai.chat().requestsOf('chatAnswer')).toEqual([]);
    expect(seen.error).toBe('');
  });

  test('a stream that stops mid-answer keeps what came and shows an error', async () => {
    await ai.configure();
    ai.chat().script('router', { content: '{}' });
    ai.chat().script('chatAnswer', { raw: 'data: {"choices":[{"delta":{"content":"반쯤"}}]}\n\n', cut: true });
    const seen = await turn('안녕');
    expect(last(seen.messages)).toEqual({ role: 'assistant', content: '반쯤' });
    expect(seen.error).not.toBe('');
  });
});

describe('a long answer', () => {
  afterEach(() => vi.unstubAllGlobals());

  test('pieces that arrive before the next frame are shown together in it, and the rest when the stream ends', async () => {
    const frames: FrameRequestCallback[] = [];
    vi.stubGlobal('requestAnimationFrame', (run: FrameRequestCallback) => frames.push(run));
    vi.stubGlobal('cancelAnimationFrame', () => undefined);
    await ai.configure();
    ai.chat().script('router', { content: '{}' });
    ai.chat().script('chatAnswer', { content: Array.from({ length: 40 }, (_, i) => `${i} `) });
    const shown: string[] = [];
    const { seen, host } = recorder();
    const running = runTurn({ text: '세어줘', base: [], attachments: [], signal: new AbortController().signal }, {
      ...host,
      setMessages: (messages) => {
        host.setMessages(messages);
        if (messages.length === 2) shown.push(messages[1]!.content);
      },
    });
    await vi.waitFor(() => expect(frames).toHaveLength(1));
    await vi.waitFor(() => expect(ai.chat().requestsOf('chatAnswer')).toHaveLength(1));
    frames[0]!(0);
    await running;
    const whole = Array.from({ length: 40 }, (_, i) => `${i} `).join('');
    expect(shown.length).toBeLessThanOrEqual(frames.length + 1);
    expect(shown.at(-1)).toBe(whole);
    expect(whole.startsWith(shown[0]!)).toBe(true);
    expect(last(seen.messages)).toEqual({ role: 'assistant', content: whole });
  });

  const TEN_THOUSAND = '가'.repeat(9_999) + ' ';
  test.each([
    ['exactly the limit is kept whole', Array(100).fill(TEN_THOUSAND), MAX_ANSWER_CHARS, ''],
    ['past the limit is cut at it, and the user told', Array(103).fill(TEN_THOUSAND), MAX_ANSWER_CHARS, ANSWER_CUT_TEXT],
    ['a character pair across the limit is left out whole', [...Array(99).fill(TEN_THOUSAND), `${'가'.repeat(9_999)}🙂`], MAX_ANSWER_CHARS - 1, ANSWER_CUT_TEXT],
  ])('an answer of %s', async (_, pieces, kept, error) => {
    await ai.configure();
    ai.chat().script('router', { content: '{}' });
    ai.chat().script('chatAnswer', { content: pieces });
    const seen = await turn('길게');
    const answer = last(seen.messages).content;
    expect(answer.length).toBe(kept);
    expect(answer).toBe(pieces.join('').slice(0, kept));
    expect(seen.error).toBe(error);
    if (error) await vi.waitFor(() => expect(ai.chat().abandoned()).toBe(1)); // it stopped reading
  }, 30_000);

  test.each([
    ['stopped at the token limit', `data: {"choices":[{"delta":{"content":"절반만 "}}]}\n\ndata: {"choices":[{"delta":{"content":"왔어요"},"finish_reason":"length"}]}\n\n`, AI_REPLY_TOO_LONG],
    ['ending inside an event', `data: {"choices":[{"delta":{"content":"절반만 왔어요"}}]}\n\ndata: {"choices":[{"delta":{"con`, AI_REPLY_CUT],
    ['complete without a finish_reason', `data: {"choices":[{"delta":{"content":"절반만 왔어요"}}]}\n\ndata: [DONE]\n\n`, ''],
  ])('an answer %s is shown, and a cut one says so', async (_, raw, error) => {
    await ai.configure();
    ai.chat().script('router', { content: '{}' });
    ai.chat().script('chatAnswer', { raw });
    const seen = await turn('답해줘');
    expect([last(seen.messages), seen.error]).toEqual([{ role: 'assistant', content: '절반만 왔어요' }, error]);
  });
});

describe('references', () => {
  test('five items of 10000 characters: 6000, 6000, 6000, the rest, then only a header', () => {
    const sources: LoadedReference[] = [1, 2, 3, 4, 5].map((n) => ({
      type: 'item',
      title: `r${n}`,
      kind: 'memo',
      completed: false,
      folderPath: '',
      content: 'z'.repeat(10000),
    }));
    const text = attachmentsContext(sources);
    const blocks = text.split('\n\n').slice(1);
    const bodies = blocks.map((block) => (block.split('\n')[1] ?? '').length);
    expect(bodies.slice(0, 3)).toEqual([6000, 6000, 6000]);
    expect(bodies[3]).toBeGreaterThan(5000);
    expect(bodies[3]).toBeLessThan(6000);
    expect(blocks[4]).toBe('### [메모] r5 — (분량 제한으로 내용 생략)');
  });

  test('a deleted reference is marked missing and shown as deleted; the router hears of the references', async () => {
    await ai.configure();
    const f = await folder('자료');
    const kept = await item(f, { title: '남은 메모', content: '내용' });
    const gone = await item(f, { title: '지운 메모' });
    await dataApi.deleteProjectItem(gone);
    const attachments: ChatAttachment[] = [
      { type: 'item', id: kept, title: '옛 제목' },
      { type: 'item', id: gone, title: '지운 메모' },
      { type: 'folder', id: f, title: '자료' },
    ];
    const { sources, refreshed } = await loadChatAttachments(attachments);
    expect(refreshed).toEqual([
      { type: 'item', id: kept, title: '남은 메모', kind: 'memo' },
      { type: 'item', id: gone, title: '지운 메모', missing: true },
      { type: 'folder', id: f, title: '자료' },
    ]);
    expect(attachmentsContext(sources)).toContain('### [삭제된 항목] 지운 메모 — 이 항목은 삭제되어');

    ai.chat().script('router', { content: '{}' });
    ai.chat().script('chatAnswer', { content: '네' });
    const seen = await turn('이 메모 요약해줘', { attachments });
    expect(seen.attachments).toEqual(refreshed);
    expect(ai.chat().requestsOf('router')[0].user).toMatch(/^\[시스템 참고\] 사용자가 이 대화에 메모\/폴더 3개를/);
    expect(ai.chat().requestsOf('chatAnswer')[0].system).toContain('### [폴더] 자료 — 하위 폴더 포함 1개');
  });
});
