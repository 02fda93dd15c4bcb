// Settings tab "저장소 변경": where the vault lies, and moving it to (or
// switching it to) another folder, after which the program restarts. The
// native side checks every rule again; this panel explains and asks.
import { useEffect, useState } from 'react';
import { loadSettings } from '../data/settings';
import { useFocusTrap } from '../focus/useFocusTrap';
import { open } from '../platform/dialog';
import {
  stopVaultWatcher,
  vaultChangeLocation,
  vaultInspectPath,
  vaultLocationInfo,
  type VaultChangeMode,
  type VaultLocationInfo,
  type VaultPathInfo,
} from '../vault';
import { stopSync } from './index';
import './syncPanels.css';

interface Confirmation {
  target: VaultPathInfo;
  mode: VaultChangeMode;
}

const errorText = (error: unknown) => (error instanceof Error ? error.message : String(error));

/** The first rule a candidate folder breaks, as the panel words it; none when it may be used. */
function refusal(target: VaultPathInfo): { notice: string } | { error: string } | null {
  if (target.same_as_current) return { notice: '이미 사용 중인 위치입니다.' };
  if (target.overlaps_current) return { error: '현재 저장 폴더와 겹치는 경로는 사용할 수 없습니다.' };
  if (!target.writable) return { error: '선택한 위치에 쓰기 권한이 없습니다.' };
  if (!target.empty && !target.is_nilk_vault) return { error: '빈 폴더 또는 기존 Nilk Note 저장 폴더만 선택할 수 있습니다.' };
  return null;
}

function confirmationLines({ target, mode }: Confirmation): [string, string] {
  if (mode === 'move') return ['현재 노트 전체를 아래 위치로 복사한 뒤 사용합니다.', '기존 위치의 파일은 백업으로 남습니다.'];
  if (target.is_nilk_vault) {
    return [
      `아래 폴더의 노트 ${target.note_count}개로 전환합니다.`,
      '현재 노트 목록은 이 폴더의 내용으로 대체되며, 기존 위치의 파일은 그대로 남습니다.',
    ];
  }
  return ['아래 위치에서 빈 상태로 새로 시작합니다.', '현재 노트는 앱에서 더 이상 보이지 않지만, 기존 위치의 파일은 그대로 남습니다.'];
}

export function VaultLocationPanel() {
  const [location, setLocation] = useState<VaultLocationInfo | null>(null);
  const [target, setTarget] = useState<VaultPathInfo | null>(null);
  const [notice, setNotice] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [confirmation, setConfirmation] = useState<Confirmation | null>(null);
  const confirmLayer = useFocusTrap<HTMLDivElement>(confirmation !== null);
  const [busy, setBusy] = useState(false);

  useEffect(() => {
    let live = true;
    vaultLocationInfo()
      .then((info) => live && setLocation(info))
      .catch((failure) => live && setError(errorText(failure)));
    return () => {
      live = false;
    };
  }, []);

  const inspect = async (path: string) => {
    setNotice(null);
    setError(null);
    setTarget(null);
    try {
      const info = await vaultInspectPath(path);
      const refused = refusal(info);
      if (!refused) setTarget(info);
      else if ('notice' in refused) setNotice(refused.notice);
      else setError(refused.error);
    } catch (failure) {
      setError(errorText(failure));
    }
  };

  const choose = async () => {
    try {
      const path = await open({ directory: true, title: '새 저장 폴더 선택' });
      if (typeof path === 'string') await inspect(path);
    } catch (failure) {
      setError(errorText(failure));
    }
  };

  const ask = async (chosen: VaultPathInfo, mode: VaultChangeMode) => {
    try {
      if (mode === 'switch' && (await loadSettings()).sync_enabled === '1') {
        setError('다른 저장 폴더로 전환하려면 먼저 동기화 탭에서 연결을 해제해주세요.');
        return;
      }
      setError(null);
      setConfirmation({ target: chosen, mode });
    } catch (failure) {
      setError(errorText(failure));
    }
  };

  const apply = async () => {
    if (!confirmation) return;
    setBusy(true);
    try {
      await stopSync();
      stopVaultWatcher();
      await vaultChangeLocation(confirmation.target.path, confirmation.mode);
      // On success the program restarts and this never runs on.
    } catch (failure) {
      setBusy(false);
      setConfirmation(null);
      setError(errorText(failure));
    }
  };

  return (
    <section className="web-access-section vault-section">
      <div className="web-access-title">노트 저장 위치</div>
      <p className="web-access-meta">
        노트와 첨부 파일이 저장되는 폴더입니다. 위치를 변경하면 앱이 다시 시작됩니다. 앱 설정(AI 키·동기화 등)은 저장 폴더와
        별도로 보관되어 그대로 유지됩니다.
      </p>
      <div className="task-settings-row vault-path-row">
        <span>현재 위치</span>
        <span className="vault-path">{location?.path ?? '...'}</span>
      </div>
      <div className="web-access-actions">
        <button type="button" onClick={() => void choose()}>
          폴더 선택...
        </button>
        {location && !location.is_default && (
          <button type="button" onClick={() => void inspect(location.default_path)}>
            기본 위치로 복원
          </button>
        )}
      </div>
      {notice && <p className="web-access-meta">{notice}</p>}
      {target && (
        <div className="vault-target">
          <div className="task-settings-row vault-path-row">
            <span>선택한 위치</span>
            <span className="vault-path">{target.path}</span>
          </div>
          <p className="web-access-meta">
            {target.is_nilk_vault
              ? `기존 Nilk Note 저장 폴더입니다 (노트 ${target.note_count}개). 전환하면 현재 노트 목록이 이 폴더의 내용으로 대체됩니다.`
              : '빈 폴더입니다. 현재 노트를 이 위치로 옮기거나, 빈 상태로 새로 시작할 수 있습니다.'}
          </p>
          <div className="web-access-actions">
            {target.is_nilk_vault ? (
              <button type="button" onClick={() => void ask(target, 'switch')}>
                이 폴더로 전환
              </button>
            ) : (
              <>
                <button type="button" onClick={() => void ask(target, 'move')}>
                  현재 노트를 이 위치로 이전
                </button>
                <button type="button" onClick={() => void ask(target, 'switch')}>
                  빈 상태로 새로 시작
                </button>
              </>
            )}
          </div>
        </div>
      )}
      {error && <div className="web-access-error">{error}</div>}
      {confirmation && (
        <div ref={confirmLayer} className="sync-confirm-overlay" onMouseDown={(event) => !busy && event.target === event.currentTarget && setConfirmation(null)}>
          <div className="task-modal sync-confirm-modal" role="dialog" aria-modal="true" aria-labelledby="vault-confirm-title">
            {busy ? (
              <p className="sync-confirm-text">변경 중... 잠시 후 앱이 다시 시작됩니다.</p>
            ) : (
              <>
                <div className="web-access-title" id="vault-confirm-title">
                  저장 위치 변경
                </div>
                <p className="sync-confirm-text">
                  {confirmationLines(confirmation)[0]}
                  <br />
                  {confirmationLines(confirmation)[1]}
                </p>
                <p className="vault-path">{confirmation.target.path}</p>
                <p className="web-access-meta">변경 후 앱이 자동으로 다시 시작됩니다.</p>
                <div className="web-access-actions">
                  <button type="button" onClick={() => void apply()}>
                    변경
                  </button>
                  <button type="button" onClick={() => setConfirmation(null)}>
                    취소
                  </button>
                </div>
              </>
            )}
          </div>
        </div>
      )}
    </section>
  );
}
