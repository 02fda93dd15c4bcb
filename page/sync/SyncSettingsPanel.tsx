// Settings tab "데이터 동기화": connects this device to a sync account by id
// and passkey, shows the engine's status, syncs now, disconnects. The passkey
// lives only in the field; what is stored are the keys derived from it.
import { useEffect, useState, type KeyboardEvent } from 'react';
import { getServerUrl, loadSettings, saveSettings } from '../data/settings';
import { useFocusTrap } from '../focus/useFocusTrap';
import { accountExists, fetchChanges, isSyncServerHealthy, SyncAuthError, syncFailureText } from './client';
import { deriveSyncKeys, encodeSyncKeys, type SyncKeys } from './keys';
import { getSyncStatus, resetSyncState, startSync, stopSync, subscribeSyncStatus, syncNow, type SyncStatus } from './index';
import './syncPanels.css';

export const SYNC_CHANNEL_LABELS: Record<SyncStatus['channel'], string> = {
  sse: '실시간 연결됨',
  poll: '주기 확인 중',
  offline: '오프라인',
};

const CLOCK_WARN_MS = 120 * 1000;
/** The engine stopped on this error; only connecting again with the right passkey brings it back. */
const AUTH_STOPPED = new SyncAuthError().message;
const RECONNECT_HINT = '연결 해제 후 올바른 패스키로 다시 연결해주세요.';

/** Local time as HH:MM:SS; "-" when there is no time. */
export function formatClock(ms: number | null): string {
  if (!ms) return '-';
  const time = new Date(ms);
  return [time.getHours(), time.getMinutes(), time.getSeconds()].map((n) => String(n).padStart(2, '0')).join(':');
}

/** The text the panel shows for a failure of its own. */
export function syncErrorText(error: unknown): string {
  if (error instanceof SyncAuthError) return '이미 사용 중인 아이디입니다 — 패스키가 일치하지 않습니다.';
  return syncFailureText(error);
}

interface PendingRegistration {
  id: string;
  keys: SyncKeys;
}

/** Proves the keys, stores them (forgetting an agreement with another account or server) and starts sync. */
async function connect(id: string, keys: SyncKeys, server: string): Promise<void> {
  await fetchChanges({ baseUrl: server, keys }, 0);
  const stored = await loadSettings();
  if (stored.sync_id !== id || stored.sync_server_url !== server) await resetSyncState();
  await saveSettings({ sync_server_url: server, sync_id: id, sync_keys: await encodeSyncKeys(keys), sync_enabled: '1' });
}

export function SyncSettingsPanel() {
  const [id, setId] = useState('');
  const [passkey, setPasskey] = useState('');
  const [connected, setConnected] = useState(false);
  // The form waits for the stored id, so nothing typed is overwritten by it.
  const [loaded, setLoaded] = useState(false);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [status, setStatus] = useState<SyncStatus>(getSyncStatus);
  const [pending, setPending] = useState<PendingRegistration | null>(null);
  const confirmLayer = useFocusTrap<HTMLDivElement>(pending !== null);

  useEffect(() => {
    let live = true;
    loadSettings()
      .then((settings) => {
        if (!live) return;
        setId(settings.sync_id);
        setConnected(settings.sync_enabled === '1');
      })
      .catch((failure) => live && setError(syncErrorText(failure)))
      .finally(() => live && setLoaded(true));
    const unsubscribe = subscribeSyncStatus(setStatus);
    return () => {
      live = false;
      unsubscribe();
    };
  }, []);

  const finishConnecting = async (registration: PendingRegistration, server: string) => {
    await connect(registration.id, registration.keys, server);
    setPasskey('');
    setConnected(true);
    await startSync();
  };

  const start = async () => {
    const trimmed = id.trim();
    if (!trimmed) return setError('아이디를 입력해주세요');
    if (!passkey) return setError('패스키를 입력해주세요');
    setBusy(true);
    setError(null);
    try {
      const server = await getServerUrl();
      if (!server) return setError('서버 설정에서 서버 주소를 입력하세요');
      if (!(await isSyncServerHealthy(server))) return setError('동기화 서버에 연결할 수 없습니다. 잠시 후 다시 시도해주세요.');
      const keys = await deriveSyncKeys(trimmed, passkey);
      if (!(await accountExists(server, keys.accountId))) return setPending({ id: trimmed, keys });
      await finishConnecting({ id: trimmed, keys }, server);
    } catch (failure) {
      setError(syncErrorText(failure));
    } finally {
      setBusy(false);
    }
  };

  const register = async () => {
    const registration = pending;
    setPending(null);
    if (!registration) return;
    setBusy(true);
    try {
      const server = await getServerUrl();
      if (!server) return setError('서버 설정에서 서버 주소를 입력하세요');
      await finishConnecting(registration, server);
    } catch (failure) {
      setError(syncErrorText(failure));
    } finally {
      setBusy(false);
    }
  };

  const disconnect = async () => {
    try {
      await stopSync();
      await saveSettings({ sync_enabled: '0', sync_keys: '' });
      await resetSyncState();
      setConnected(false);
      setError(null);
    } catch (failure) {
      setError(syncErrorText(failure));
    }
  };

  const onPasskeyKey = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key === 'Enter' && !busy) void start();
  };

  const skew = Math.abs(status.clockSkewMs);
  const shownError = error ?? status.error;

  return (
    <section className="web-access-section sync-section">
      <div className="web-access-title">기기 간 동기화</div>
      <p className="web-access-meta">
        같은 아이디와 패스키를 입력한 기기끼리 노트가 동기화됩니다. 서버에는 암호화된 파일만 저장되어 내용을 볼 수 없습니다.
      </p>
      <p className="sync-passkey-warn">패스키를 잊으면 복구할 수 없습니다.</p>
      {!loaded ? null : connected ? (
        <>
          <div className="web-access-status">
            <span className={status.channel === 'offline' ? 'web-dot' : 'web-dot on'} />
            <b>{id.trim()}</b>
            {' · '}
            {SYNC_CHANNEL_LABELS[status.channel]}
            {status.syncing && ' · 동기화 중...'}
            {status.pendingCount > 0 && ` (남은 ${status.pendingCount}건)`}
          </div>
          <p className="web-access-meta">마지막 동기화: {formatClock(status.lastSyncMs)}</p>
          {skew > CLOCK_WARN_MS && (
            <p className="web-access-warn">
              이 컴퓨터의 시계가 서버와 {Math.round(skew / 60_000)}분 이상 차이납니다. 시계가 틀리면 최신 판정이 어긋날 수
              있습니다.
            </p>
          )}
          <div className="web-access-actions">
            <button type="button" disabled={status.syncing || !status.enabled} onClick={() => syncNow()}>
              지금 동기화
            </button>
            <button type="button" onClick={() => void disconnect()}>
              연결 해제
            </button>
          </div>
        </>
      ) : (
        <>
          <label className="task-settings-row">
            <span>아이디</span>
            <input
              type="text"
              value={id}
              autoCapitalize="off"
              autoCorrect="off"
              autoComplete="off"
              spellCheck={false}
              onChange={(event) => setId(event.target.value)}
            />
          </label>
          <label className="task-settings-row">
            <span>패스키</span>
            <input
              type="password"
              value={passkey}
              autoComplete="off"
              onChange={(event) => setPasskey(event.target.value)}
              onKeyDown={onPasskeyKey}
            />
          </label>
          <div className="web-access-actions">
            <button type="button" disabled={busy} onClick={() => void start()}>
              {busy ? '연결 중...' : '동기화 시작'}
            </button>
          </div>
        </>
      )}
      {shownError && <div className="web-access-error">{shownError}</div>}
      {connected && !status.enabled && status.error === AUTH_STOPPED && <p className="web-access-meta">{RECONNECT_HINT}</p>}
      {pending && (
        <div ref={confirmLayer} className="sync-confirm-overlay" onMouseDown={(event) => event.target === event.currentTarget && setPending(null)}>
          <div className="task-modal sync-confirm-modal" role="dialog" aria-modal="true" aria-labelledby="sync-register-title">
            <div className="web-access-title" id="sync-register-title">
              새 아이디 등록
            </div>
            <p className="sync-confirm-text">
              <b>{pending.id}</b> 은(는) 등록되지 않은 아이디입니다.
              <br />
              새로운 아이디로 등록하시겠습니까?
            </p>
            <p className="sync-passkey-warn">패스키를 잊으면 복구할 수 없습니다.</p>
            <div className="web-access-actions">
              <button type="button" onClick={() => void register()}>
                등록
              </button>
              <button type="button" onClick={() => setPending(null)}>
                취소
              </button>
            </div>
          </div>
        </div>
      )}
    </section>
  );
}
