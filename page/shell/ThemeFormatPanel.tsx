// The "테마 및 서식" settings tab: the theme and the ten markdown colours with
// a live preview. Colours apply at once and are written 300 ms after the last
// change (or when the panel closes); a theme switch is written at once.
import { useEffect, useRef, useState } from 'react';
import { dataApi } from '../data/dataApi';
import {
  MARKDOWN_COLORS,
  applyMarkdownColors,
  isHexColor,
  markdownColorDefaults,
  resolveMarkdownColor,
  type Theme,
} from '../data/markdownColors';
import { MarkdownView } from '../editor/MarkdownView';
import { applyTheme, currentTheme } from './theme';
import { colorsForTheme } from './themeColors';

const WRITE_DELAY_MS = 300;

const PREVIEW = [
  '# 제목 1',
  '## 제목 2',
  '### 제목 3',
  '#### 제목 4',
  '',
  '일반 텍스트와 **굵게**, *기울임*, `인라인 코드`',
  '',
  '```',
  '코드블럭',
  '```',
  '',
  '> 인용문',
  '',
  '---',
].join('\n');

// Writing fails silently: the colours on screen stay, the stored ones stay old.
const write = (patch: Record<string, string>) => void dataApi.updateAppSettings(patch).catch(() => undefined);

export function ThemeFormatPanel() {
  const [theme, setTheme] = useState<Theme>(currentTheme);
  const [colors, setColors] = useState<Record<string, string>>(() => markdownColorDefaults(currentTheme()));
  const [typed, setTyped] = useState<Record<string, string>>({});
  const pending = useRef<Record<string, string>>({});
  const timer = useRef<ReturnType<typeof setTimeout>>(undefined);

  useEffect(() => {
    let live = true;
    dataApi.getAppSettings().then(
      (settings) => {
        if (!live) return;
        const shown = currentTheme();
        setColors(
          Object.fromEntries(MARKDOWN_COLORS.map((entry) => [entry.key, resolveMarkdownColor(entry, settings[entry.key as keyof typeof settings], shown)])),
        );
      },
      () => undefined,
    );
    return () => {
      live = false;
      clearTimeout(timer.current);
      if (Object.keys(pending.current).length > 0) write(pending.current);
      pending.current = {};
    };
  }, []);

  const queue = (patch: Record<string, string>) => {
    pending.current = { ...pending.current, ...patch };
    clearTimeout(timer.current);
    timer.current = setTimeout(() => {
      const due = pending.current;
      pending.current = {};
      write(due);
    }, WRITE_DELAY_MS);
  };

  const changeColor = (key: string, value: string) => {
    const next = { ...colors, [key]: value };
    setColors(next);
    applyMarkdownColors(next, theme);
    queue({ [key]: value });
  };

  const switchTheme = (next: Theme) => {
    if (next === theme) return;
    const nextColors = colorsForTheme(colors, next);
    setTheme(next);
    setColors(nextColors);
    applyTheme({ ...nextColors, app_theme: next });
    write({ app_theme: next });
  };

  const restoreDefaults = () => {
    const defaults = markdownColorDefaults(theme);
    setColors(defaults);
    setTyped({});
    applyMarkdownColors(defaults, theme);
    queue(Object.fromEntries(MARKDOWN_COLORS.map((entry) => [entry.key, ''])));
  };

  return (
    <div className="theme-format-panel">
      <fieldset className="settings-choice">
        <legend>테마</legend>
        {(
          [
            ['light', '라이트'],
            ['dark', '다크'],
          ] as const
        ).map(([value, label]) => (
          <label key={value}>
            <input type="radio" name="app-theme" value={value} checked={theme === value} onChange={() => switchTheme(value)} />
            {label}
          </label>
        ))}
      </fieldset>
      {MARKDOWN_COLORS.map((entry) => (
        <div key={entry.key} className="theme-color-row" data-key={entry.key}>
          <span className="theme-color-label">{entry.label}</span>
          <div className="theme-color-inputs">
            <input
              type="color"
              aria-label={entry.label}
              value={colors[entry.key]}
              onChange={(event) => changeColor(entry.key, event.target.value)}
            />
            <input
              type="text"
              className="theme-color-text"
              aria-label={`${entry.label} 색상 코드`}
              spellCheck={false}
              value={typed[entry.key] ?? colors[entry.key]}
              onChange={(event) => {
                const value = event.target.value;
                setTyped((current) => ({ ...current, [entry.key]: value }));
                if (isHexColor(value)) changeColor(entry.key, value);
              }}
              onBlur={() =>
                setTyped((current) => {
                  const { [entry.key]: _dropped, ...rest } = current;
                  return rest;
                })
              }
            />
          </div>
        </div>
      ))}
      <div className="theme-preview">
        <div className="theme-preview-title">미리보기</div>
        <MarkdownView text={PREVIEW} />
      </div>
      <div className="settings-actions">
        <button type="button" className="settings-save" onClick={restoreDefaults}>
          기본값 복원
        </button>
      </div>
    </div>
  );
}
