// Pieces shared by the desktop's key tab and the mobile search settings: the
// live-search sensitivity choice, and the key fields with their save button.
// Only non-blank trimmed keys are sent; stored keys come back only masked,
// as placeholders, never into an input.
import { useState } from 'react';
import { maskSecret } from '../ai/maskSecret';
import { dataApi } from '../data/dataApi';
import { useSavedMark } from './useSavedMark';

export type KeywordSensitivity = 'sensitive' | 'normal';

const SENSITIVITIES = [
  ['sensitive', '민감', '일상 표현을 제외한 검색 가능한 단어를 전부 추출 (최대 10개)'],
  ['normal', '보통', '도움될 만한 대상 위주로 추출 (최대 5개)'],
] as const;

export interface KeywordSensitivityChoiceProps {
  value: KeywordSensitivity;
  onChange(value: KeywordSensitivity): void;
  onError(error: unknown): void;
}

/** Writes the choice at once. */
export function KeywordSensitivityChoice({ value, onChange, onError }: KeywordSensitivityChoiceProps) {
  return (
    <fieldset className="settings-choice">
      <legend title="실시간 검색이 본문에서 검색어를 얼마나 적극적으로 뽑을지">단어 추출 감도</legend>
      {SENSITIVITIES.map(([choice, label, tip]) => (
        <label key={choice} title={tip}>
          <input
            type="radio"
            name="search-keyword-sensitivity"
            value={choice}
            checked={value === choice}
            onChange={() => {
              onChange(choice);
              dataApi.updateAppSettings({ search_keyword_sensitivity: choice }).catch(onError);
            }}
          />
          {label}
        </label>
      ))}
    </fieldset>
  );
}

export function maskedKeys<K extends string>(
  keys: readonly K[],
  settings: Readonly<Record<string, string | undefined>>,
): Record<K, string> {
  return Object.fromEntries(keys.map((key) => [key, maskSecret(key, settings[key] ?? '')])) as Record<K, string>;
}

export interface ApiKeyFieldsProps<K extends string> {
  fields: readonly { key: K; label: string }[];
  typed: Record<K, string>;
  placeholders: Record<K, string>;
  onType(key: K, value: string): void;
  /** After a save: the typed values are to be emptied and these placeholders shown. */
  onSaved(placeholders: Record<K, string>): void;
  onError(error: unknown): void;
}

export function ApiKeyFields<K extends string>({ fields, typed, placeholders, onType, onSaved, onError }: ApiKeyFieldsProps<K>) {
  const [saving, setSaving] = useState(false);
  const [saved, showSaved] = useSavedMark();
  const keys = fields.map(({ key }) => key);
  const values = Object.fromEntries(keys.map((key) => [key, typed[key].trim()]).filter(([, value]) => value !== ''));

  const save = async () => {
    setSaving(true);
    try {
      onSaved(maskedKeys(keys, await dataApi.updateAppSettings(values)));
      showSaved();
    } catch (error) {
      onError(error);
    } finally {
      setSaving(false);
    }
  };

  return (
    <>
      {fields.map(({ key, label }) => (
        <label key={key} className="settings-field">
          <span>{label}</span>
          <input
            type="password"
            name={key}
            autoComplete="off"
            value={typed[key]}
            placeholder={placeholders[key] || '미설정'}
            onChange={(event) => onType(key, event.target.value)}
          />
        </label>
      ))}
      <div className="settings-actions">
        <button
          type="button"
          className="settings-save"
          disabled={saving || Object.keys(values).length === 0}
          onClick={() => void save()}
        >
          {saving ? '저장 중...' : '저장'}
        </button>
        {saved && <span className="settings-saved">저장됨</span>}
      </div>
    </>
  );
}
