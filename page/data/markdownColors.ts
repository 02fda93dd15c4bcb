// The ten colours of rendered and edited markdown. A stored colour equal to
// the light default counts as not customised and follows the theme.

export type Theme = 'light' | 'dark';

export interface MarkdownColor {
  key: string;
  cssVar: string;
  label: string;
  default: string;
  darkDefault: string;
}

export const MARKDOWN_COLORS: readonly MarkdownColor[] = [
  { key: 'md_h1_color', cssVar: '--md-h1-color', label: '제목 1', default: '#9f438a', darkDefault: '#d98cc8' },
  { key: 'md_h2_color', cssVar: '--md-h2-color', label: '제목 2', default: '#506ca0', darkDefault: '#9db4e8' },
  { key: 'md_h3_color', cssVar: '--md-h3-color', label: '제목 3', default: '#257963', darkDefault: '#6fc7ac' },
  { key: 'md_h4_color', cssVar: '--md-h4-color', label: '제목 4', default: '#8e623d', darkDefault: '#e0a272' },
  { key: 'md_bold_color', cssVar: '--md-bold-color', label: '굵게', default: '#474060', darkDefault: '#e8dff5' },
  { key: 'md_italic_color', cssVar: '--md-italic-color', label: '기울임', default: '#7f5ba9', darkDefault: '#b79adf' },
  { key: 'md_code_color', cssVar: '--md-code-color', label: '코드 글자', default: '#e8e4f0', darkDefault: '#e8e4f0' },
  { key: 'md_code_bg', cssVar: '--md-code-bg', label: '코드 배경', default: '#2d2b3d', darkDefault: '#1a1235' },
  { key: 'md_quote_color', cssVar: '--md-quote-color', label: '인용', default: '#6c6486', darkDefault: '#a795c4' },
  { key: 'md_hr_color', cssVar: '--md-hr-color', label: '구분선', default: '#d5c9ee', darkDefault: '#5e548e' },
];

/** Key → light default; these are also the settings defaults of the ten keys. */
export const MARKDOWN_COLOR_DEFAULTS: Readonly<Record<string, string>> = Object.fromEntries(
  MARKDOWN_COLORS.map((entry) => [entry.key, entry.default]),
);

export function markdownColorDefaults(theme: Theme): Record<string, string> {
  return Object.fromEntries(
    MARKDOWN_COLORS.map((entry) => [entry.key, theme === 'dark' ? entry.darkDefault : entry.default]),
  );
}

/** True only for "#" and six hexadecimal digits. */
export function isHexColor(value: string): boolean {
  return /^#[0-9a-fA-F]{6}$/.test(value);
}

/** The stored colour when it is a customised hex colour, else the theme's default. */
export function resolveMarkdownColor(entry: MarkdownColor, stored: string | undefined, theme: Theme): string {
  if (stored && isHexColor(stored) && stored.toLowerCase() !== entry.default.toLowerCase()) return stored;
  return theme === 'dark' ? entry.darkDefault : entry.default;
}

/**
 * Sets the ten CSS custom properties on the document element. The theme
 * defaults to the one the document shows.
 */
export function applyMarkdownColors(values: Readonly<Record<string, string | undefined>>, theme?: Theme): void {
  const root = document.documentElement;
  const shown: Theme = theme ?? (root.getAttribute('data-theme') === 'dark' ? 'dark' : 'light');
  for (const entry of MARKDOWN_COLORS) {
    root.style.setProperty(entry.cssVar, resolveMarkdownColor(entry, values[entry.key], shown));
  }
}
