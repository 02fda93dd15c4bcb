// What a theme switch does to the ten markdown colours: a colour still at
// either theme's default follows the theme; a custom colour stays.
import { MARKDOWN_COLORS, type Theme } from '../data/markdownColors';

export function colorsForTheme(colors: Readonly<Record<string, string>>, theme: Theme): Record<string, string> {
  return Object.fromEntries(
    MARKDOWN_COLORS.map((entry) => {
      const value = colors[entry.key] ?? '';
      const lower = value.toLowerCase();
      const atDefault = lower === entry.default.toLowerCase() || lower === entry.darkDefault.toLowerCase();
      return [entry.key, atDefault || value === '' ? (theme === 'dark' ? entry.darkDefault : entry.default) : value];
    }),
  );
}
