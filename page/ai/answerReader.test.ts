// The answer reader on its own: every form of answer, fed whole and one
// character at a time, to the text it yields and how it says the answer ended.
import { describe, expect, test } from 'vitest';
import { AI_ANSWER_TOO_LARGE, AI_NOT_A_COMPLETION, AI_REPLY_NOT_JSON, answerReader, type AnswerEnd } from './answerReader';

const LIMIT = 10_000;
const event = (choice: Record<string, unknown>, line = '\n\n') => `data: ${JSON.stringify({ choices: [choice] })}${line}`;
const delta = (content: string, finish: string | null = null) => event({ delta: { content }, finish_reason: finish });
const completion = (content: string, finish: string | null = 'stop') =>
  JSON.stringify({ object: 'chat.completion', choices: [{ index: 0, message: { role: 'assistant', content }, finish_reason: finish }] });

function read(body: string, split: 'whole' | 'by character'): { text: string; end: AnswerEnd } {
  const reader = answerReader(LIMIT);
  const pieces: string[] = [];
  for (const piece of split === 'whole' ? [body] : [...body]) pieces.push(...reader.push(piece));
  const last = reader.end();
  return { text: [...pieces, ...last.pieces].join(''), end: last.end };
}

const SPLITS = ['whole', 'by character'] as const;

describe('answers read by their form', () => {
  test.each<[string, string, string, AnswerEnd]>([
    ['a stream with finish_reason and [DONE]', `: keep-alive\n\n${delta('안녕')}${delta('하세요', 'stop')}data: [DONE]\n\n`, '안녕하세요', 'complete'],
    ['a stream with [DONE] and no finish_reason', `${delta('끝')}${delta('까지')}data: [DONE]\n\n`, '끝까지', 'complete'],
    ['a stream that ends after a whole event, without [DONE]', `${delta('마지막 ')}${delta('줄')}`, '마지막 줄', 'complete'],
    ['a last event without its final line feed', `${delta('앞 ')}${delta('뒤', null).trimEnd()}`, '앞 뒤', 'complete'],
    ['CR LF lines', `${delta('윈도', null).replace(/\n/g, '\r\n')}data: [DONE]\r\n\r\n`, '윈도', 'complete'],
    ['events carrying message in place of delta', `${event({ message: { content: '메시지 ' } })}${event({ message: { content: '형식' }, finish_reason: 'stop' })}`, '메시지 형식', 'complete'],
    ['a stream stopped at the token limit', `${delta('잘린 ')}${delta('답', 'length')}data: [DONE]\n\n`, '잘린 답', 'length'],
    ['a stream whose body ends inside an event', `${delta('여기까지')}data: {"choices":[{"delta":{"content":"그다`, '여기까지', 'cut'],
    ['nothing after [DONE] counts', `${delta('답')}data: [DONE]\n\n${delta('덧붙임', 'length')}`, '답', 'complete'],
    ['usage and keep-alive events without choices', `${delta('본문')}data: {"usage":{"total_tokens":5}}\n\ndata: {"choices":[]}\n\n`, '본문', 'complete'],
    ['one JSON completion', completion('한 번에 온 답'), '한 번에 온 답', 'complete'],
    ['one JSON completion after white space and a byte order mark', `\uFEFF \n ${completion('앞에 공백')}`, '앞에 공백', 'complete'],
    ['a completion without finish_reason', completion('이유 없음', null), '이유 없음', 'complete'],
    ['a completion stopped at the token limit', completion('절반', 'length'), '절반', 'length'],
    ['a completion carrying delta in place of message', JSON.stringify({ choices: [{ delta: { content: '조각 모양' }, finish_reason: 'stop' }] }), '조각 모양', 'complete'],
    ['a completion without content', '{"choices":[{"message":{"role":"assistant","content":null}}]}', '', 'complete'],
  ])('%s', (_name, body, text, end) => {
    for (const split of SPLITS) expect(read(body, split), split).toEqual({ text, end });
  });
});

describe('answers that are no reply', () => {
  test.each<[string, string, string]>([
    ['an error event inside the stream', `${delta('시작')}data: {"error":{"message":"Rate limit exceeded","code":429}}\n\n`, 'AI 서버가 오류를 알려 왔습니다: Rate limit exceeded'],
    ["an error event as the stream's last line", `event: error\ndata: {"type":"error","error":{"type":"overloaded_error","message":"Overloaded"}}`, 'AI 서버가 오류를 알려 왔습니다: Overloaded'],
    ['a JSON error body', '{"error":{"message":"The model `x` does not exist","type":"invalid_request_error"}}', 'AI 서버가 오류를 알려 왔습니다: The model `x` does not exist'],
    ['a JSON error body with a text', '{"error":"quota\\n exhausted"}', 'AI 서버가 오류를 알려 왔습니다: quota exhausted'],
    ['a JSON error body with only a code', '{"error":{"code":503}}', 'AI 서버가 오류를 알려 왔습니다: 503'],
    ['a JSON error body with nothing to say', '{"error":{}}', 'AI 서버가 오류를 알려 왔습니다'],
    ['an HTML page', '<!DOCTYPE html><html><body>Bad gateway</body></html>', AI_NOT_A_COMPLETION],
    ['plain text', 'Internal error', AI_NOT_A_COMPLETION],
    ['an empty body', '', AI_NOT_A_COMPLETION],
    ['only white space', ' \r\n\t', AI_NOT_A_COMPLETION],
    ['the start of a field name and nothing more', 'dat', AI_NOT_A_COMPLETION],
    ['JSON that is no completion', '{"id":"x","object":"list"}', AI_NOT_A_COMPLETION],
    ['a JSON list', '[1,2]', AI_NOT_A_COMPLETION],
    ['a completion cut short', '{"choices":[{"message":{"content":"ha', AI_REPLY_NOT_JSON],
    ['a completion past the limit', completion('가'.repeat(LIMIT)), AI_ANSWER_TOO_LARGE],
  ])('%s', (_name, body, message) => {
    for (const split of SPLITS) expect(() => read(body, split), split).toThrow(message);
  });

  test('a long server message is cut; an HTML body fails at its first characters, before the rest is read', () => {
    const long = JSON.stringify({ error: { message: 'x'.repeat(2000) } });
    expect(() => read(long, 'whole')).toThrow(`AI 서버가 오류를 알려 왔습니다: ${'x'.repeat(500)}`);
    const reader = answerReader(LIMIT);
    expect(reader.push('  ')).toEqual([]);
    expect(() => reader.push('<h')).toThrow(AI_NOT_A_COMPLETION);
  });

  test('[DONE] tells the runner to stop reading; pieces come as their events end', () => {
    const reader = answerReader(LIMIT);
    expect(reader.push(delta('하나').slice(0, 20))).toEqual([]);
    expect(reader.push(`${delta('하나').slice(20)}${delta('둘')}data: [DO`)).toEqual(['하나', '둘']);
    expect(reader.done).toBe(false);
    reader.push('NE]\n');
    expect(reader.done).toBe(true);
    expect(reader.end()).toEqual({ pieces: [], end: 'complete' });
  });
});
