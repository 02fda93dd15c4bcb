import { describe, expect, test } from 'vitest';
import {
  charBigrams,
  countHits,
  dedupeCandidates,
  escapeLike,
  excerptAround,
  expandKeywords,
  highlightPieces,
  highlightRanges,
  imageUrlsIn,
  markSearchCards,
  matchRank,
  matchedTerm,
  multiSnippet,
  relevanceScore,
  replaceImages,
  similarity,
  type KeywordCandidate,
} from './searchText';

test('escapeLike puts a backslash before each special character', () => {
  expect(escapeLike('100%_a\\b')).toBe('100\\%\\_a\\\\b');
  expect(escapeLike('%_\\').length).toBe(6);
});

describe('multiSnippet', () => {
  const text = 'a'.repeat(50) + 'cat' + 'b'.repeat(200) + 'DOG' + 'c'.repeat(50);
  test('windows around each term, joined and marked at cut ends', () => {
    expect(multiSnippet(text, ['cat', ' dog '], 20)).toBe(
      '…' + 'a'.repeat(10) + 'cat' + 'b'.repeat(7) + '… / …' + 'b'.repeat(10) + 'DOG' + 'c'.repeat(7) + '…',
    );
  });
  test('touching windows merge; no hit gives the beginning', () => {
    expect(multiSnippet('xx cat cat xx', ['cat'], 6)).toBe('xx cat cat…');
    expect(multiSnippet('abcdef', ['zz', ''], 4)).toBe('abcd…');
  });
});

describe('expandKeywords', () => {
  test.each<[string, string[], string[], string[]]>([
    ['회의록 정리', ['회의록 정리', '회의록', '정리'], ['회의', '의록'], ['회의', '의록']],
    ['회의', ['회의'], [], []],
    ['  budget   plan ', ['budget plan', 'budget', 'plan'], [], []],
    ['   ', [], [], []],
    ['a', ['a'], [], []],
  ])('%j', (query, primary, grams, seeds) => {
    expect(expandKeywords(query)).toEqual({ primary, grams, seeds });
  });

  test('grams are bounded and longest first', () => {
    const { grams, seeds } = expandKeywords('가나다라마바사아자차카타파하거너더러');
    expect(grams).toHaveLength(32);
    expect(grams[0]).toHaveLength(15);
    expect(seeds).toHaveLength(12);
    expect(charBigrams('a b c d')).toEqual([]);
  });
});

describe('scoring', () => {
  const meeting = expandKeywords('회의록 정리');
  test('a title holding the whole query scores at least 0.35 + 0.3', () => {
    expect(relevanceScore(meeting, { title: '회의록 정리 방법', content: '' })).toBeGreaterThanOrEqual(0.65);
  });
  test('grams only in body and folder: no title hit, half a folder hit', () => {
    const score = relevanceScore(expandKeywords('회의록'), { title: 'x', content: '회의 메모', projectName: '회의 자료' });
    // coverage: 회의 (2) of 회의 + 의록 (4); one hit of 8; folder 0.5.
    expect(score).toBeCloseTo(0.3 * 0.5 + 0.2 / 8 + 0.15 * 0.5);
  });
  test('hits are counted without overlap and capped', () => {
    expect(countHits('aaaa', 'aa', 8)).toBe(2);
    expect(countHits('aaaa', '', 8)).toBe(0);
    expect(countHits('a a a a', 'a', 3)).toBe(3);
  });
  test.each<[string, number]>([
    ['회의록 정리', -1],
    ['의록 모음', 1],
    ['아무것도', 2],
  ])('matchRank of %s', (content, rank) => {
    expect(matchRank(expandKeywords('회의록'), { title: '', content })).toBe(rank);
  });
  test('matchedTerm is the first primary term, then gram, as written', () => {
    expect(matchedTerm(expandKeywords('Plan 회의록'), 'the PLAN')).toBe('Plan');
    expect(matchedTerm(expandKeywords('회의록'), '회의 중')).toBe('회의');
    expect(matchedTerm(expandKeywords('회의록'), 'nothing')).toBe('');
  });
});

describe('highlighting', () => {
  test('the longer term wins an overlap', () => {
    expect(highlightRanges('회의록', ['회의', '회의록'])).toEqual([[0, 3]]);
  });
  test('ranges sorted by start, case ignored, blank terms dropped', () => {
    expect(highlightRanges('Ab ab AB', ['ab', ' ', ''])).toEqual([
      [0, 2],
      [3, 5],
      [6, 8],
    ]);
    expect(highlightRanges('aaaa', ['a'], 2)).toEqual([
      [0, 1],
      [1, 2],
    ]);
  });
  test('pieces cover the text', () => {
    expect(highlightPieces('x Cat y', ['cat'])).toEqual([
      { text: 'x ', hit: false },
      { text: 'Cat', hit: true },
      { text: ' y', hit: false },
    ]);
    expect(highlightPieces('plain', [])).toEqual([{ text: 'plain', hit: false }]);
  });
});

describe('similarity', () => {
  test.each<[string, string, number]>([
    ['회의록정리', '어제 회의록 정리 끝', 1],
    ['회의록정리', '어제 회의룩정리 끝', 0.8],
    ['abc', '', 0],
    ['', 'abc', 0],
    ['abcd', 'xyz', 0],
    ['abcd', 'abd', 0.75],
  ])('%s in %s', (term, text, expected) => {
    expect(similarity(term, text)).toBeCloseTo(expected);
  });
});

describe('excerptAround', () => {
  test('widens to whole words within the slack', () => {
    expect(excerptAround('alpha beta gamma delta', 11, 3)).toBe('beta gamma');
  });
  test('never more than 2 x (radius + 15)', () => {
    const text = 'x'.repeat(500);
    expect(excerptAround(text, 250, 10).length).toBeLessThanOrEqual(50);
    expect(excerptAround('ab cd', 99, 1)).toBe('cd');
  });
});

describe('dedupeCandidates', () => {
  const word = (keyword: string, forced = false): KeywordCandidate => ({
    kind: 'word',
    keyword,
    query: keyword,
    confidence: 1,
    forced,
  });
  const keywords = (list: KeywordCandidate[]) => list.map((candidate) => candidate.keyword);
  test.each<[string, KeywordCandidate[], string[], string[]]>([
    ['a shorter after a longer is skipped', [word('홍보팀'), word('홍보')], [], ['홍보팀']],
    ['a longer replaces a shorter', [word('홍보'), word('홍보팀')], [], ['홍보팀']],
    ['a quoted shorter stays', [word('홍보', true), word('홍보팀')], [], ['홍보', '홍보팀']],
    ['repeats and shown keywords are skipped', [word('A I'), word('ai'), word('x')], ['X'], ['A I']],
    ['too alike in pieces', [word('서울역사'), word('서울역앞')], [], ['서울역사']],
    ['part of a shown keyword', [word('홍보')], ['홍보팀 회의'], []],
  ])('%s', (_name, candidates, shown, expected) => {
    expect(keywords(dedupeCandidates(candidates, shown))).toEqual(expected);
  });
});

describe('search card marks and images', () => {
  test('a keyword inside an earlier one is collapsed', () => {
    const marked = markSearchCards([{ keyword: 'A B C' }, { keyword: 'B' }], 'a b c');
    expect(marked.map((card) => [card.verbatim, card.collapsed, card.fromImage, card.stale])).toEqual([
      [true, false, false, false],
      [true, true, false, false],
    ]);
  });
  test('a keyword only in an image description comes from the image', () => {
    const [card] = markSearchCards([{ keyword: '고양이' }], 'hi ![x](/a.png)', '고양이 사진');
    expect(card).toMatchObject({ verbatim: false, fromImage: true });
  });
  test('images become their description or a space', () => {
    const text = 'a ![alt]( /one.png "title") b ![](/two.png) [이미지 업로드 중 3] c ![none]()';
    expect(imageUrlsIn(text)).toEqual(['/one.png', '/two.png']);
    const lookup = (url: string) => (url === '/one.png' ? '빨간 사과' : null);
    expect(replaceImages(text, lookup)).toBe('a  (이미지: 빨간 사과)  b     c  ');
  });
});
