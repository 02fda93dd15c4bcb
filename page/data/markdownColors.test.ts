// @vitest-environment jsdom
import { afterEach, describe, expect, test } from 'vitest';
import {
  applyMarkdownColors,
  isHexColor,
  MARKDOWN_COLOR_DEFAULTS,
  MARKDOWN_COLORS,
  markdownColorDefaults,
  resolveMarkdownColor,
  type Theme,
} from './markdownColors';

const h1 = MARKDOWN_COLORS[0];

describe('resolveMarkdownColor', () => {
  test.each<[string, string | undefined, Theme, string]>([
    ['a customised colour in either theme', '#123abc', 'dark', '#123abc'],
    ['the light default in capitals, dark theme', '#9f438a', 'dark', '#d98cc8'],
    ['the light default, light theme', '#9f438a', 'light', '#9f438a'],
    ['not a hex colour', 'red', 'dark', '#d98cc8'],
    ['three digits only', '#abc', 'light', '#9f438a'],
    ['empty', '', 'dark', '#d98cc8'],
    ['missing', undefined, 'light', '#9f438a'],
  ])('%s', (_name, stored, theme, expected) => {
    expect(resolveMarkdownColor(h1, stored, theme)).toBe(expected);
  });
});

test('isHexColor accepts "#" and exactly six hex digits', () => {
  expect(['#a1B2c3', '#000000'].map(isHexColor)).toEqual([true, true]);
  expect(['a1b2c3', '#a1b2c', '#a1b2c3d', '#g1b2c3', ' #a1b2c3'].map(isHexColor)).toEqual([false, false, false, false, false]);
});

test('the default tables follow the colour table', () => {
  expect(Object.keys(MARKDOWN_COLOR_DEFAULTS)).toEqual(MARKDOWN_COLORS.map((entry) => entry.key));
  expect(markdownColorDefaults('dark').md_code_bg).toBe('#1a1235');
  expect(markdownColorDefaults('light').md_code_bg).toBe('#2d2b3d');
});

describe('applyMarkdownColors', () => {
  afterEach(() => {
    document.documentElement.removeAttribute('data-theme');
    document.documentElement.removeAttribute('style');
  });

  test('follows the theme the document shows when none is given', () => {
    document.documentElement.setAttribute('data-theme', 'dark');
    applyMarkdownColors({ md_h2_color: '#010203' });
    const style = document.documentElement.style;
    expect(style.getPropertyValue('--md-h1-color')).toBe('#d98cc8');
    expect(style.getPropertyValue('--md-h2-color')).toBe('#010203');
    expect(style.getPropertyValue('--md-hr-color')).toBe('#5e548e');
  });

  test('a theme given wins over the document', () => {
    document.documentElement.setAttribute('data-theme', 'dark');
    applyMarkdownColors({}, 'light');
    expect(document.documentElement.style.getPropertyValue('--md-quote-color')).toBe('#6c6486');
  });
});
