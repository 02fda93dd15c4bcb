// The colour theme of the whole interface: the document's mark, the window's
// theme colour, the device's remembered choice and the markdown colours move
// together.
import { applyMarkdownColors, type Theme } from '../data/markdownColors';
import { THEME_STORAGE_KEY } from './storedTheme';

/** The window's theme-color meta value per theme. */
export const THEME_COLORS: Readonly<Record<Theme, string>> = { light: '#fefdf0', dark: '#171226' };

export function currentTheme(): Theme {
  return document.documentElement.getAttribute('data-theme') === 'dark' ? 'dark' : 'light';
}

/** Applies the theme and the ten markdown colours of a settings object. */
export function applyTheme(settings: Readonly<Record<string, string | undefined>>): void {
  const theme: Theme = settings.app_theme === 'dark' ? 'dark' : 'light';
  const root = document.documentElement;
  if (theme === 'dark') root.setAttribute('data-theme', 'dark');
  else root.removeAttribute('data-theme');
  document.querySelector('meta[name="theme-color"]')?.setAttribute('content', THEME_COLORS[theme]);
  try {
    localStorage.setItem(THEME_STORAGE_KEY, theme);
  } catch {
    // The switch stands for this run; the next start takes it from the settings.
  }
  applyMarkdownColors(settings, theme);
}
