import { expect, test } from 'vitest';
import { EMOJI_CATEGORIES, pickerPosition, splitEmoji } from './emoji';

test('six categories of 24 emoji, each one sequence; the heart and the gear keep U+FE0F', () => {
  expect(EMOJI_CATEGORIES.map((category) => category.label)).toEqual(['추천', '표정', '사물', '활동', '음식', '자연']);
  for (const { emoji } of EMOJI_CATEGORIES) {
    expect(emoji).toHaveLength(24);
    for (const one of emoji) expect(splitEmoji(one)).toEqual([{ text: one, emoji: true }]);
  }
  expect(EMOJI_CATEGORIES[0].emoji).toContain('❤\uFE0F');
  expect(EMOJI_CATEGORIES[0].emoji).toContain('⚙\uFE0F');
});

test.each([
  ['flag', '🇰🇷'],
  ['family joined by ZWJ', '👨\u200D👩\u200D👧\u200D👦'],
  ['thumbs-up with a skin tone', '👍🏽'],
  ['heart with FE0F', '❤️'],
  ['woman technologist with tone', '👩🏻\u200D💻'],
])('a %s is one sequence', (_name, sequence) => {
  expect(splitEmoji(`a${sequence}b`)).toEqual([
    { text: 'a', emoji: false },
    { text: sequence, emoji: true },
    { text: 'b', emoji: false },
  ]);
});

test('plain text, digits and Korean stay one piece', () => {
  expect(splitEmoji('회의 2026 #1')).toEqual([{ text: '회의 2026 #1', emoji: false }]);
  expect(splitEmoji('')).toEqual([]);
  expect(splitEmoji('🔥🔥')).toEqual([
    { text: '🔥', emoji: true },
    { text: '🔥', emoji: true },
  ]);
});

test.each([
  // button left, window width, expected left
  [100, 1440, 100],
  [1440 - 10 - 20, 1440, 1440 - 272 - 8],
  [2, 1440, 8],
])('a button at x=%i in a %i px window opens its popup at x=%i', (left, width, expected) => {
  expect(pickerPosition({ left, bottom: 50 }, width)).toEqual({ left: expected, top: 54 });
});
