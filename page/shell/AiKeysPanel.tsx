// The "API KEY" sub-tab of the settings: how live search picks its words, and
// the keys of web search and OpenAI. Stored keys never come back into an
// input; they show only masked, as placeholders.
import type { Dispatch, SetStateAction } from 'react';
import { dataApi } from '../data/dataApi';
import { ApiKeyFields, KeywordSensitivityChoice } from './ApiKeyFields';
import { showErrorToast } from './errorToast';
import { API_KEY_FIELDS, type ApiKeyField } from './settingsTabs';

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
  const writeRange = (value: AiKeysState['range']) => {
    dataApi.updateAppSettings({ search_keyword_range: value }).catch(showErrorToast);
  };

  return (
    <div className="ai-keys-panel">
      <h3 className="settings-group-title">Brave Search 설정</h3>
      <KeywordSensitivityChoice
        value={state.sensitivity}
        onChange={(sensitivity) => setState((current) => ({ ...current, sensitivity }))}
        onError={showErrorToast}
      />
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
                writeRange(value);
              }}
            />
            {`±${value}자`}
          </label>
        ))}
      </fieldset>
      <ApiKeyFields<ApiKeyField>
        fields={API_KEY_FIELDS}
        typed={state.typed}
        placeholders={state.placeholders}
        onType={(key, value) => setState((current) => ({ ...current, typed: { ...current.typed, [key]: value } }))}
        onSaved={(placeholders) =>
          setState((current) => ({ ...current, typed: { brave_search_api_key: '', task_openai_api_key: '' }, placeholders }))
        }
        onError={showErrorToast}
      />
    </div>
  );
}
