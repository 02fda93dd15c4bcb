// Settings tab "업데이트": the running version, a check against the user's
// server, the install with its progress, a restart, and the server's change
// history. Everything lives in the mounted panel; leaving the tab forgets it.
import { useEffect, useRef, useState } from 'react';
import { getServerUrl } from '../data/settings';
import { MarkdownView } from '../editor/MarkdownView';
import { getVersion } from '../platform/app';
import type { UnlistenFn } from '../platform/event';
import { errorText } from '../shell/errorToast';
import { fetchChangelog, type Changelog } from './changelog';
import { installsAutomatically, isWindows, progressPercent, progressText, type UpdateProgress } from './progress';
import { checkForUpdate, installUpdate, listenToProgress, restartApp, type UpdateCheckResult } from './updateApi';
import './update.css';

export const NO_SERVER_MESSAGE = '서버 설정에서 서버 주소를 입력하세요';

type Status = 'idle' | 'checking' | 'available' | 'upToDate' | 'downloading' | 'done' | 'error';

export function UpdatePanel() {
  const [version, setVersion] = useState('');
  const [status, setStatus] = useState<Status>('idle');
  const [result, setResult] = useState<UpdateCheckResult | null>(null);
  const [progress, setProgress] = useState<UpdateProgress | null>(null);
  const [message, setMessage] = useState<string | null>(null);
  const [changelog, setChangelog] = useState<Changelog | null>(null);
  const [expanded, setExpanded] = useState(false);
  const [loading, setLoading] = useState(false);
  const [changelogError, setChangelogError] = useState<string | null>(null);
  const unlisten = useRef<UnlistenFn | null>(null);
  const mounted = useRef(true);

  useEffect(() => {
    mounted.current = true;
    getVersion().then(
      (running) => mounted.current && setVersion(running),
      () => mounted.current && setVersion('?'),
    );
    return () => {
      mounted.current = false;
      unlisten.current?.();
      unlisten.current = null;
    };
  }, []);

  const userAgent = navigator.userAgent;
  const automatic = installsAutomatically(userAgent);

  async function check() {
    if (status === 'checking' || status === 'downloading') return;
    const server = await getServerUrl();
    if (!mounted.current) return;
    if (server === '') {
      setResult(null);
      setStatus('idle');
      setMessage(NO_SERVER_MESSAGE);
      return;
    }
    setStatus('checking');
    setMessage(null);
    setResult(null);
    try {
      const answer = await checkForUpdate(server);
      if (!mounted.current) return;
      setResult(answer);
      setStatus(answer.available ? 'available' : 'upToDate');
    } catch (error) {
      if (!mounted.current) return;
      setMessage(errorText(error));
      setStatus('error');
    }
  }

  async function install() {
    if (!result?.available || status === 'downloading') return;
    const server = await getServerUrl();
    if (!mounted.current) return;
    if (server === '') {
      setMessage(NO_SERVER_MESSAGE);
      setStatus('error');
      return;
    }
    setStatus('downloading');
    setMessage(null);
    setProgress({ downloaded: 0, total: null });
    try {
      unlisten.current = await listenToProgress((payload) => mounted.current && setProgress(payload));
      await installUpdate(server);
      if (mounted.current) setStatus('done');
    } catch (error) {
      if (mounted.current) {
        setMessage(errorText(error));
        setStatus('error');
      }
    } finally {
      unlisten.current?.();
      unlisten.current = null;
    }
  }

  function restart() {
    restartApp().catch((error) => {
      if (!mounted.current) return;
      setMessage(errorText(error));
      setStatus('error');
    });
  }

  async function toggleChangelog() {
    if (expanded) {
      setExpanded(false);
      return;
    }
    setExpanded(true);
    if (changelog !== null || loading) return;
    const server = await getServerUrl();
    if (!mounted.current) return;
    if (server === '') {
      setChangelogError(NO_SERVER_MESSAGE);
      return;
    }
    setLoading(true);
    setChangelogError(null);
    try {
      const history = await fetchChangelog(server);
      if (mounted.current) setChangelog(history);
    } catch (error) {
      if (mounted.current) setChangelogError(errorText(error));
    } finally {
      if (mounted.current) setLoading(false);
    }
  }

  const percent = progressPercent(progress);
  return (
    <section className={`web-access-section update-section${expanded ? ' changelog-expanded' : ''}`}>
      <div className="web-access-title">앱 업데이트</div>
      <p className="web-access-meta">
        현재 버전: <b>{version || '...'}</b>
        {result?.version && status !== 'checking' && (
          <>
            {' '}· 서버 최신: <b>{result.version}</b>
          </>
        )}
      </p>
      {status === 'upToDate' && <div className="web-access-status">✓ 최신 버전을 사용 중입니다.</div>}
      {status === 'available' && result && (
        <div className="update-available">
          <div>
            새 버전 <b>{result.version}</b> 이 있습니다.{result.date ? ` (${result.date.slice(0, 10)})` : ''}
          </div>
          {automatic ? (
            <div>
              업데이트를 누르면 다운로드 후 자동으로 설치됩니다.
              {isWindows(userAgent) ? ' 다운로드가 끝나면 앱이 종료되고 설치 프로그램이 실행됩니다.' : ''}
            </div>
          ) : (
            <p className="web-access-warn">
              이 플랫폼에서는 자동 업데이트가 지원되지 않습니다. 배포 패키지(deb/AppImage)로 재설치해 주세요.
            </p>
          )}
        </div>
      )}
      {status === 'downloading' && (
        <div className="update-progress">
          <div className="update-progress-bar">
            <div className="update-progress-fill" style={{ width: `${percent ?? 30}%` }} />
          </div>
          <div className="update-progress-text">{progressText(progress)}</div>
        </div>
      )}
      {status === 'done' && (
        <div className="web-access-status">
          <span className="web-dot on" />
          업데이트 설치 완료 — 재시작하면 새 버전이 적용됩니다.
        </div>
      )}
      {message && <div className="web-access-error">{message}</div>}
      <div className="web-access-actions">
        <button type="button" onClick={check} disabled={status === 'checking' || status === 'downloading'}>
          {status === 'checking' ? '확인 중...' : '업데이트 확인'}
        </button>
        {status === 'available' && automatic && (
          <button type="button" onClick={install}>
            업데이트 설치
          </button>
        )}
        {status === 'done' && (
          <button type="button" onClick={restart}>
            지금 재시작
          </button>
        )}
        <button type="button" onClick={toggleChangelog} disabled={loading}>
          {loading ? '불러오는 중...' : expanded ? '변경 이력 닫기' : '변경 이력'}
        </button>
      </div>
      {expanded && <ChangelogBox changelog={changelog} loading={loading} error={changelogError} />}
    </section>
  );
}

function ChangelogBox({ changelog, loading, error }: { changelog: Changelog | null; loading: boolean; error: string | null }) {
  const empty = !error && !loading && (changelog === null || (Array.isArray(changelog) && changelog.length === 0));
  return (
    <div className="update-changelog">
      {loading && <div>불러오는 중...</div>}
      {error && <div className="web-access-error">{error}</div>}
      {empty && <div>표시할 변경 이력이 없습니다.</div>}
      {Array.isArray(changelog) &&
        changelog.map((entry) => (
          <div className="update-changelog-entry" key={entry.version}>
            <div className="update-changelog-head">
              <b>{entry.version}</b> {entry.date?.slice(0, 10)}
            </div>
            {entry.lines.length === 1 ? (
              <p className="update-changelog-summary">{entry.lines[0]}</p>
            ) : (
              entry.lines.length > 1 && (
                <ul>
                  {entry.lines.map((line) => (
                    <li key={line}>{line}</li>
                  ))}
                </ul>
              )
            )}
          </div>
        ))}
      {typeof changelog === 'string' &&
        (changelog === '' ? <div>변경 이력이 없습니다.</div> : <MarkdownView text={changelog} className="update-changelog-md" />)}
    </div>
  );
}
