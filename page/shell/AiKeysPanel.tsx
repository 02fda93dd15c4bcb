// The "API KEY" sub-tab of the settings: how live search picks its words, and
// the keys of web search and OpenAI. Stored keys never come back into an
// input; they show only masked, as placeholders.
import { useState, type Dispatch, type SetStateAction } from 'react';
import { dataApi } from '../data/dataApi';
import { maskSecret } from '../ai/maskSecret';
import { showErrorToast } from './errorToast';
import { API_KEY_FIELDS, type ApiKeyField } from './settingsTabs';
import { useSavedMark } from './useSavedMark';

export interface AiKeysState {
  typed: Record<ApiKeyField, string>;
  placeholders: Record<ApiKeyField, string>;
  sensitivity: 'sensitive' | 'normal';
  range: '20' | '40' | '60';
}

const RANGES = ['20', '40', '60'] as const;

interface AiKeysPanelProps {
  state: AiKeysState;
  setState: Dispatch<SetStateAction<AiKeysState>>;
}

export function AiKeysPanel({ state, setState }: AiKeysPanelProps) {
  const [saving, setSaving] = useState(false);
  const [saved, showSaved] = useSavedMark();

  const writeSetting = (key: 'search_keyword_sensitivity' | 'search_keyword_range', value: string) => {
    dataApi.updateAppSettings({ [key]: value }).catch(showErrorToast);
  };

  const typedValues = Object.fromEntries(
    API_KEY_FIELDS.map(({ key }) => [key, state.typed[key].trim()]).filter(([, value]) => value !== ''),
  );
  const nothingTyped = Object.keys(typedValues).length === 0;

  const save = async () => {
    setSaving(true);
    try {
      const settings = await dataApi.updateAppSettings(typedValues);
      setState((current) => ({
        ...current,
        typed: { brave_search_api_key: '', task_openai_api_key: '' },
        placeholders: Object.fromEntries(
          API_KEY_FIELDS.map(({ key }) => [key, maskSecret(key, settings[key])]),
        ) as AiKeysState['placeholders'],
      }));
      showSaved();
    } catch (error) {
      showErrorToast(error);
    } finally {
      setSaving(false);
    }
  };

  return (
    <div className="ai-keys-panel">
      <h3 className="settings-group-title">Brave Search 설정</h3>
      <fieldset className="settings-choice">
        <legend title="실시간 검색이 본문에서 검색어를 얼마나 적극적으로 뽑을지">단어 추출 감도</legend>
        {(
          [
            ['sensitive', '민감', '일상 표현을 제외한 검색 가능한 단어를 전부 추출 (최대 10개)'],
            ['normal', '보통', '도움될 만한 대상 위주로 추출 (최대 5개)'],
          ] as const
        ).map(([value, label, tip]) => (
          <label key={value} title={tip}>
            <input
              type="radio"
              name="search-keyword-sensitivity"
              value={value}
              checked={state.sensitivity === value}
              onChange={() => {
                setState((current) => ({ ...current, sensitivity: value }));
                writeSetting('search_keyword_sensitivity', value);
              }}
            />
            {label}
          </label>
        ))}
      </fieldset>
      <fieldset className="settings-choice">
        <legend title="Shift+Enter로 검색할 때 커서 앞뒤 몇 글자에서 키워드를 뽑을지">추출 키워드 범위</legend>
        {RANGES.map((value) => (
          <label key={value} title={`커서 앞뒤 ${value}자씩 발췌해 추출`}>
            <input
              type="radio"
              name="search-keyword-range"
              value={value}
              checked={state.range === value}
              onChange={() => {
                setState((current) => ({ ...current, range: value }));
                writeSetting('search_keyword_range', value);
              }}
            />
            {`±${value}자`}
          </label>
        ))}
      </fieldset>
      {API_KEY_FIELDS.map(({ key, label }) => (
        <label key={key} className="settings-field">
          <span>{label}</span>
          <input
            type="password"
            name={key}
            autoComplete="off"
            value={state.typed[key]}
            placeholder={state.placeholders[key] || '미설정'}
            onChange={(event) => {
              const value = event.target.value;
              setState((current) => ({ ...current, typed: { ...current.typed, [key]: value } }));
            }}
          />
        </label>
      ))}
      <div className="settings-actions">
        <button type="button" className="settings-save" disabled={saving || nothingTyped} onClick={save}>
          {saving ? '저장 중...' : '저장'}
        </button>
        {saved && <span className="settings-saved">저장됨</span>}
      </div>
    </div>
  );
}
