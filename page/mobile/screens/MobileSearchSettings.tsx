// The search settings on mobile: the web search provider, how eagerly live
// search picks its words, and the keys of web search and embeddings. The
// keyword range has no editor here; the stored value applies.
import { useEffect, useState } from 'react';
import { dataApi } from '../../data/dataApi';
import { ApiKeyFields, KeywordSensitivityChoice, maskedKeys, type KeywordSensitivity } from '../../shell/ApiKeyFields';

export const MOBILE_API_KEY_FIELDS = [
  { key: 'brave_search_api_key', label: 'Brave Search API Key' },
  { key: 'task_openai_api_key', label: 'OpenAI API Key (RAG 임베딩)' },
] as const;

type KeyField = (typeof MOBILE_API_KEY_FIELDS)[number]['key'];

const KEYS = MOBILE_API_KEY_FIELDS.map(({ key }) => key);
const NO_KEYS: Record<KeyField, string> = { brave_search_api_key: '', task_openai_api_key: '' };

export function MobileSearchSettings({ onError }: { onError(error: unknown): void }) {
  const [provider, setProvider] = useState<'brave' | 'perplexity'>('brave');
  const [sensitivity, setSensitivity] = useState<KeywordSensitivity>('normal');
  const [placeholders, setPlaceholders] = useState(NO_KEYS);
  const [typed, setTyped] = useState(NO_KEYS);

  useEffect(() => {
    let live = true;
    dataApi.getAppSettings().then(
      (settings) => {
        if (!live) return;
        setProvider(settings.web_search_provider === 'perplexity' ? 'perplexity' : 'brave');
        setSensitivity(settings.search_keyword_sensitivity === 'sensitive' ? 'sensitive' : 'normal');
        setPlaceholders(maskedKeys(KEYS, settings));
      },
      (error: unknown) => live && onError(error),
    );
    return () => {
      live = false;
    };
  }, [onError]);

  return (
    <div className="m-search-settings">
      <fieldset className="settings-choice">
        <legend>웹 검색 공급자</legend>
        <label>
          <input
            type="radio"
            name="web-search-provider"
            checked={provider === 'brave'}
            onChange={() => {
              setProvider('brave');
              dataApi.updateAppSettings({ web_search_provider: 'brave' }).catch(onError);
            }}
          />
          Brave Search
        </label>
      </fieldset>
      <KeywordSensitivityChoice value={sensitivity} onChange={setSensitivity} onError={onError} />
      <ApiKeyFields<KeyField>
        fields={MOBILE_API_KEY_FIELDS}
        typed={typed}
        placeholders={placeholders}
        onType={(key, value) => setTyped((current) => ({ ...current, [key]: value }))}
        onSaved={(saved) => {
          setTyped(NO_KEYS);
          setPlaceholders(saved);
        }}
        onError={onError}
      />
    </div>
  );
}
