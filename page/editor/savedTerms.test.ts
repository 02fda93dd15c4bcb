import { describe, expect, test } from 'vitest';
import { splitHighlightTerms } from './highlightTerms';
import { savedTermMarks } from './savedTerms';

describe('saved-term marks', () => {
  test.each([
    ['', []],
    ['   ', []],
    ['React', ['React']],
    [' 서울 맛집 추천 ', ['서울 맛집 추천', '서울', '맛집', '추천']],
    ['typescript compiler a', ['typescript compiler a', 'typescript', 'compiler']],
  ])('splitHighlightTerms(%j) is %j', (keyword, terms) => {
    expect(splitHighlightTerms(keyword)).toEqual(terms);
  });

  test('overlapping keywords get separate marks, in text order', () => {
    const text = 'Try the React Native docs, then React again.';
    const marks = savedTermMarks(text, [
      { id: '2', keyword: 'React Native' },
      { id: '1', keyword: 'react' },
    ]);
    expect(marks.map((m) => [m.id, text.slice(m.from, m.to)])).toEqual([
      ['2', 'React Native'],
      ['1', 'React'],
    ]);
    expect(marks[1].from).toBe(text.lastIndexOf('React'));
  });

  test('a card whose whole keyword is absent is marked at its longest word that occurs', () => {
    const text = '오늘 맛집 탐방';
    const [mark] = savedTermMarks(text, [{ id: '7', keyword: '서울 맛집 탐방기' }]);
    expect(text.slice(mark.from, mark.to)).toBe('맛집');
  });

  test('a card with no occurrence gets no mark', () => {
    expect(savedTermMarks('nothing here', [{ id: '1', keyword: 'absent words' }])).toEqual([]);
  });
});
