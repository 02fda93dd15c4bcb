// One AI profile's server address, optional key, model and reasoning effort.
// Stored keys never come back into the input: they show masked as its
// placeholder, and reach only the server they were saved for.
import { useState } from 'react';
import { dataApi } from '../../data/dataApi';
import { isOpenRouter, readAiProfile, type AiProfileName } from '../endpoints';
import { effortOptions, listModels, modelsOfProvider, providerGroups, providerOf, REASONING_EFFORTS, type AiModel } from '../models';
import { useSavedMark } from '../../shell/useSavedMark';
import { KeyField } from './KeyField';
import { usePanelAction, useSettingsOnOpen } from './panelHooks';
import { AI_PROFILE_KEYS, KEY_AGAIN_NOTE, storedKeyFits } from './profileKeys';

const URL_EXAMPLES = ['https://openrouter.ai/api/v1', 'https://api.openai.com/v1', 'http://localhost:8080/v1'];

interface CurrentSetting {
  address: string;
  model: string;
  effort: string;
}

const effortLabel = (id: string) => REASONING_EFFORTS.find((effort) => effort.id === id)?.label ?? id;

export function AiProfilePanel({ profile = 'utility' }: { profile?: AiProfileName }) {
  const keys = AI_PROFILE_KEYS[profile];
  const [address, setAddress] = useState('');
  const [storedAddress, setStoredAddress] = useState('');
  const [storedKey, setStoredKey] = useState('');
  const [typedKey, setTypedKey] = useState('');
  const [model, setModel] = useState('');
  const [effort, setEffort] = useState('');
  const [company, setCompany] = useState('');
  const [models, setModels] = useState<AiModel[] | null>(null);
  const [current, setCurrent] = useState<CurrentSetting | null>(null);
  const saving = usePanelAction();
  const connecting = usePanelAction(saving);
  const [saved, showSaved] = useSavedMark();

  useSettingsOnOpen((settings) => {
    const raw = readAiProfile(settings, profile);
    setAddress(raw.url);
    setStoredAddress(raw.url);
    setStoredKey(raw.apiKey);
    setModel(raw.model);
    setEffort(raw.reasoning);
    setCompany(providerOf(raw.model));
    if (raw.url && raw.model) setCurrent({ address: raw.url, model: raw.model, effort: raw.reasoning });
  });

  const groups = models && isOpenRouter(address) ? providerGroups(models) : [];
  const shown = models ? (groups.length > 0 ? modelsOfProvider(models, company) : models) : [];
  const efforts = effortOptions(models?.find((entry) => entry.id === model) ?? { reasoning: null });
  const chosenEffort = efforts.some((entry) => entry.id === effort) ? effort : '';
  const typed = typedKey.trim();
  const keyAgain = typed === '' && storedKey !== '' && address.trim() !== '' && !storedKeyFits(storedAddress, address);
  const keyToSend = typed || storedKey;

  const connect = () =>
    connecting.run(async () => {
      const list = await listModels(address, keyToSend);
      setModels(list);
      const listGroups = isOpenRouter(address) ? providerGroups(list) : [];
      let group = company;
      if (listGroups.length > 0 && !listGroups.some((entry) => entry.id === company)) {
        const own = providerOf(model);
        group = listGroups.some((entry) => entry.id === own) ? own : listGroups[0].id;
        setCompany(group);
      }
      const listShown = listGroups.length > 0 ? modelsOfProvider(list, group) : list;
      if (listShown.length > 0 && !listShown.some((entry) => entry.id === model)) setModel(listShown[0].id);
    });

  const chooseCompany = (id: string) => {
    setCompany(id);
    if (models && !modelsOfProvider(models, id).some((entry) => entry.id === model)) {
      setModel(modelsOfProvider(models, id)[0]?.id ?? '');
    }
  };

  const save = () =>
    saving.run(async () => {
      const trimmedAddress = address.trim();
      const settings = await dataApi.updateAppSettings({
        [keys.url]: trimmedAddress,
        [keys.model]: model,
        [keys.apiKey]: keyToSend,
        ...(models ? { [keys.reasoning]: chosenEffort } : {}),
      });
      setStoredKey(settings[keys.apiKey]);
      setStoredAddress(trimmedAddress);
      setTypedKey('');
      setCurrent((previous) => ({ address: trimmedAddress, model, effort: models ? chosenEffort : (previous?.effort ?? '') }));
      showSaved();
    });

  return (
    <div className="ai-profile-panel" data-profile={profile}>
      <div className="settings-field">
        <span>현재 설정</span>
        <span className="ai-profile-current">
          {current
            ? `${current.address} · ${current.model}${current.effort ? ` · 추론 ${effortLabel(current.effort)}` : ''}`
            : keys.unsetText}
        </span>
      </div>
      <label className="settings-field">
        <span>서버 URL</span>
        <input
          type="text"
          name={keys.url}
          value={address}
          placeholder={`예: ${URL_EXAMPLES.join(', ')}`}
          onChange={(event) => setAddress(event.target.value)}
        />
      </label>
      <KeyField label="API Key (선택)" name={keys.apiKey} typed={typedKey} storedKey={storedKey} onType={setTypedKey} />
      {keyAgain && <p className="ai-profile-key-again web-access-warn">{KEY_AGAIN_NOTE}</p>}
      <div className="settings-actions">
        <button
          type="button"
          className="ai-profile-connect"
          disabled={connecting.busy || address.trim() === '' || keyAgain}
          onClick={connect}
        >
          {connecting.busy ? '접속 중...' : '접속'}
        </button>
        {typed === '' && storedKey !== '' && !keyAgain && <span className="ai-profile-note">저장된 키로 접속합니다</span>}
      </div>
      {groups.length > 0 && (
        <label className="settings-field">
          <span>회사</span>
          <select name="company" value={company} onChange={(event) => chooseCompany(event.target.value)}>
            {groups.map((group) => (
              <option key={group.id} value={group.id}>
                {group.label}
              </option>
            ))}
          </select>
        </label>
      )}
      {models && shown.length > 0 && (
        <label className="settings-field">
          <span>모델</span>
          <select name={keys.model} value={model} onChange={(event) => setModel(event.target.value)}>
            {!shown.some((entry) => entry.id === model) && <option value={model}>{model}</option>}
            {shown.map((entry) => (
              <option key={entry.id} value={entry.id}>
                {entry.name}
              </option>
            ))}
          </select>
        </label>
      )}
      {models && shown.length === 0 && <p className="web-access-meta">해당 회사의 모델이 없습니다</p>}
      {efforts.length > 0 && (
        <label className="settings-field">
          <span>추론 정도</span>
          <select name={keys.reasoning} value={chosenEffort} onChange={(event) => setEffort(event.target.value)}>
            <option value="">모델 기본값</option>
            {efforts.map((entry) => (
              <option key={entry.id} value={entry.id}>
                {entry.label}
              </option>
            ))}
          </select>
        </label>
      )}
      {saving.error && <p className="web-access-error">{saving.error}</p>}
      <div className="settings-actions">
        {saved && <span className="settings-saved">저장됨</span>}
        <button
          type="button"
          className="settings-save"
          disabled={saving.busy || model === '' || address.trim() === '' || keyAgain}
          onClick={save}
        >
          {saving.busy ? '저장 중...' : '저장'}
        </button>
      </div>
    </div>
  );
}
