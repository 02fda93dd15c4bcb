import { describe, expect, test } from 'vitest';
import type { LiveSearchCard } from '../ai/webSearch';
import { addFoundCard, forgetKeyword, reflagCards, rememberKeywords, type PanelCard } from './liveSearchCards';

const found = (keyword: string): LiveSearchCard => ({ kind: 'word', keyword, title: keyword, summary: '', sources: [], query: keyword });
const card = (id: number, keyword: string, flags: Partial<PanelCard> = {}): PanelCard => ({
  ...found(keyword),
  id,
  savedId: null,
  verbatim: false,
  stale: false,
  fromImage: false,
  collapsed: false,
  ...flags,
});

describe('addFoundCard', () => {
  test('a card of the same keyword (blanks and case aside) is replaced; the new one goes on top', () => {
    const next = addFoundCard([card(1, 'Open AI', { savedId: 9 }), card(2, '다른 것')], found('openai'), 3, 'openai 이야기', '');
    expect(next.map((c) => [c.id, c.keyword, c.verbatim])).toEqual([
      [3, 'openai', true],
      [2, '다른 것', false],
    ]);
  });

  test('nested keywords: the shorter one collapses, whichever came first', () => {
    const afterLong = addFoundCard([card(1, '삼성전자 주가')], found('삼성전자'), 2, '', '');
    expect(afterLong.map((c) => [c.keyword, c.collapsed])).toEqual([
      ['삼성전자', true],
      ['삼성전자 주가', false],
    ]);
    const afterShort = addFoundCard([card(1, '삼성전자')], found('삼성전자 주가'), 2, '', '');
    expect(afterShort.map((c) => [c.keyword, c.collapsed])).toEqual([
      ['삼성전자 주가', false],
      ['삼성전자', true],
    ]);
  });

  test('a keyword found only in an image description is marked as from the image', () => {
    const text = '사진: ![a](/attachments/2024-01/0123456789abcdef.png)';
    const [added] = addFoundCard([], found('에펠탑'), 1, text, '파리 에펠탑 앞의 사람들');
    expect(added).toMatchObject({ verbatim: false, fromImage: true });
  });
});

describe('reflagCards', () => {
  test.each([
    ['still in the text', { verbatim: true }, 'GPU 가격', { verbatim: true, stale: false, collapsed: false }],
    ['left the text: stale and collapsed', { verbatim: true }, '가격', { verbatim: true, stale: true, collapsed: true }],
    ['never in the text: not stale', { verbatim: false }, '가격', { verbatim: false, stale: false, collapsed: false }],
    ['came into the text', { verbatim: false }, 'gpu 가격', { verbatim: true, stale: false }],
    ['only as an image’s alt text does not count', { verbatim: true }, '![GPU](/attachments/2024-01/0123456789abcdef.png)', { stale: true }],
    ['a stale card opened again stays open', { verbatim: true, stale: true, collapsed: false }, '없음', { stale: true, collapsed: false }],
  ])('%s', (_name, flags, text, expected) => {
    expect(reflagCards([card(1, 'GPU', flags)], text)[0]).toMatchObject(expected);
  });
});

describe('shown keywords', () => {
  test('distinct, latest last, at most 100', () => {
    const many = Array.from({ length: 100 }, (_, i) => `k${i}`);
    expect(rememberKeywords(many, ['k5', 'new'])).toEqual([...many.slice(1), 'new']);
    expect(rememberKeywords(['a'], ['b', 'b'])).toEqual(['a', 'b']);
  });

  test('forgetting compares without blanks and case', () => {
    expect(forgetKeyword(['Open AI', 'x'], 'openai')).toEqual(['x']);
  });
});
