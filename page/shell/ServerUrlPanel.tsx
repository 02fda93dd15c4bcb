// The "서버 설정" tab: the one server address that sync, updates and feature
// requests share. The typed text is normalised before it is stored; an
// address that cannot be a web address is refused instead of being stored.
import { useEffect, useState } from 'react';
import { dataApi } from '../data/dataApi';
import { getServerUrl, normalizeServerUrl } from '../data/settings';
import { errorText } from './errorToast';
import { useSavedMark } from './useSavedMark';

/** Why a normalised address cannot be used, or null when it can (the empty address turns the features off). */
export function serverUrlProblem(normalized: string): string | null {
  if (normalized === '') return null;
  let url: URL | null = null;
  try {
    url = /\s/.test(normalized) ? null : new URL(normalized);
  } catch {
    url = null;
  }
  return url && url.hostname !== '' ? null : '서버 주소 형식이 올바르지 않습니다';
}

export function ServerUrlPanel() {
  const [value, setValue] = useState('');
  const [saving, setSaving] = useState(false);
  const [saved, showSaved] = useSavedMark();
  const [error, setError] = useState('');

  useEffect(() => {
    let live = true;
    getServerUrl().then(
      (url) => live && setValue(url),
      () => undefined,
    );
    return () => {
      live = false;
    };
  }, []);

  const save = async () => {
    if (saving) return;
    setError('');
    const normalized = normalizeServerUrl(value);
    const problem = serverUrlProblem(normalized);
    if (problem) {
      setError(problem);
      return;
    }
    setSaving(true);
    try {
      await dataApi.updateAppSettings({ server_url: normalized });
      setValue(normalized);
      showSaved();
    } catch (failure) {
      setError(errorText(failure));
    } finally {
      setSaving(false);
    }
  };

  return (
    <section className="web-access-section server-url-panel">
      <div className="web-access-title">서버 주소</div>
      <p className="web-access-meta">
        동기화 · 앱 업데이트 · 기능 요청에 공용으로 사용됩니다. 비워 두면 해당 기능을 쓸 때 서버 설정 안내가 표시됩니다.
      </p>
      <label className="task-settings-row">
        <span>서버 주소</span>
        <input
          type="text"
          value={value}
          placeholder="https://nilk.example.com"
          autoCapitalize="off"
          autoCorrect="off"
          spellCheck={false}
          onChange={(event) => setValue(event.target.value)}
          onKeyDown={(event) => {
            if (event.key === 'Enter' && !event.nativeEvent.isComposing) void save();
          }}
        />
      </label>
      <div className="settings-actions">
        <button type="button" className="settings-save" disabled={saving} onClick={() => void save()}>
          {saving ? '저장 중...' : '저장'}
        </button>
        {saved && <span className="settings-saved">저장됨</span>}
      </div>
      {error && <div className="web-access-error">{error}</div>}
    </section>
  );
}
