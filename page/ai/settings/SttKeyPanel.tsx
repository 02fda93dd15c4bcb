// The key of the realtime transcription: its own, or the OpenAI key of the
// search group when "사용" is checked. The stored key shows only masked.
import { useState } from 'react';
import { dataApi } from '../../data/dataApi';
import { errorMessage } from '../chatClient';
import { KeyField } from './KeyField';
import { usePanelAction, useSettingsOnOpen } from './panelHooks';
import { useSavedMark } from '../../shell/useSavedMark';

/** The transcription model that voice input asks the realtime session for. */
export const STT_MODEL = 'gpt-live-transcribe';

export function SttKeyPanel() {
  const [storedKey, setStoredKey] = useState('');
  const [typed, setTyped] = useState('');
  const [useSearchKey, setUseSearchKey] = useState(false);
  const saving = usePanelAction();
  const { error, setError } = saving;
  const [saved, showSaved] = useSavedMark();

  useSettingsOnOpen((settings) => {
    setStoredKey(settings.stt_api_key);
    setUseSearchKey(settings.stt_use_search_key === '1');
  });

  const toggle = (checked: boolean) => {
    setUseSearchKey(checked);
    setError('');
    dataApi.updateAppSettings({ stt_use_search_key: checked ? '1' : '' }).catch((failure) => setError(errorMessage(failure)));
  };

  const save = () =>
    saving.run(async () => {
      const settings = await dataApi.updateAppSettings({ stt_api_key: typed.trim() });
      setStoredKey(settings.stt_api_key);
      setTyped('');
      showSaved();
    });

  return (
    <div className="stt-key-panel">
      <p className="web-access-meta">
        {`음성 메모(🎙)는 OpenAI 실시간 전사(${STT_MODEL})를 사용합니다 — OpenAI API 키만 입력하면 됩니다`}
      </p>
      <div className="settings-field">
        <span>검색에 설정된 OpenAI API Key 사용</span>
        <label title="체크하면 검색 그룹에 저장한 OpenAI API Key로 전사합니다">
          <input
            type="checkbox"
            name="stt_use_search_key"
            checked={useSearchKey}
            onChange={(event) => toggle(event.target.checked)}
          />
          사용
        </label>
      </div>
      <KeyField label="OpenAI API Key" name="stt_api_key" typed={typed} storedKey={storedKey} disabled={useSearchKey} onType={setTyped} />
      {error && <p className="web-access-error">{error}</p>}
      <div className="settings-actions">
        {saved && <span className="settings-saved">저장됨</span>}
        <button
          type="button"
          className="settings-save"
          disabled={saving.busy || useSearchKey || typed.trim() === ''}
          onClick={save}
        >
          {saving.busy ? '저장 중...' : '저장'}
        </button>
      </div>
    </div>
  );
}
