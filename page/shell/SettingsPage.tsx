// The settings page of the desktop frame: a tab menu on the left and the
// active tab's panel on the right. It is mounted each time it opens, so every
// opening starts on "ai" / "API KEY" with empty key fields. A stored key that
// cannot be unsealed reads as not set, and the page asks for it again.
import { Settings, X } from 'lucide-react';
import { useEffect, useState } from 'react';
import { AiKeysPanel, type AiKeysState } from './AiKeysPanel';
import { readSettings } from '../data/settings';
import { maskSecret } from '../ai/maskSecret';
import { AiProfilePanel } from '../ai/settings/AiProfilePanel';
import { OrganizePresetsPanel } from '../ai/settings/OrganizePresetsPanel';
import { SttKeyPanel } from '../ai/settings/SttKeyPanel';
import { SyncSettingsPanel } from '../sync/SyncSettingsPanel';
import { VaultLocationPanel } from '../sync/VaultLocationPanel';
import { UpdatePanel } from '../update';
import { showErrorToast } from './errorToast';
import { ServerUrlPanel } from './ServerUrlPanel';
import { API_KEY_FIELDS, SETTINGS_TABS, type SettingsTabId } from './settingsTabs';
import { ThemeFormatPanel } from './ThemeFormatPanel';
import './SettingsPage.css';

type AiSubTab = 'keys' | 'organize';

const EMPTY_KEYS: AiKeysState = {
  typed: { brave_search_api_key: '', task_openai_api_key: '' },
  placeholders: { brave_search_api_key: '', task_openai_api_key: '' },
  sensitivity: 'normal',
  range: '20',
};

/** Shown while a stored key could not be read (its seal belongs to a lost key file or another user). */
export const UNREADABLE_KEY_NOTICE = '저장된 키를 읽을 수 없습니다. 키를 다시 입력해 주세요.';
export const UNREADABLE_KEY_PLACEHOLDER = '읽을 수 없음 · 다시 입력';

export function SettingsPage({ onClose }: { onClose(): void }) {
  const [tab, setTab] = useState<SettingsTabId>('ai');
  const [subTab, setSubTab] = useState<AiSubTab>('keys');
  const [keys, setKeys] = useState<AiKeysState>(EMPTY_KEYS);
  const [unreadable, setUnreadable] = useState(false);

  useEffect(() => {
    let live = true;
    readSettings().then(
      ({ settings, unreadableSecrets }) => {
        if (!live) return;
        setUnreadable(unreadableSecrets.length > 0);
        setKeys((current) => ({
          ...current,
          placeholders: Object.fromEntries(
            API_KEY_FIELDS.map(({ key }) => [
              key,
              unreadableSecrets.includes(key) ? UNREADABLE_KEY_PLACEHOLDER : maskSecret(key, settings[key]),
            ]),
          ) as AiKeysState['placeholders'],
          sensitivity: settings.search_keyword_sensitivity === 'sensitive' ? 'sensitive' : 'normal',
          range: settings.search_keyword_range === '40' || settings.search_keyword_range === '60' ? settings.search_keyword_range : '20',
        }));
      },
      (error) => {
        if (live) showErrorToast(error);
      },
    );
    return () => {
      live = false;
    };
  }, []);

  return (
    <section className="task-settings-page">
      <div className="task-settings-header">
        <Settings size={18} />
        <h2>설정</h2>
        <button type="button" className="task-settings-close" title="닫기" onClick={onClose}>
          <X size={18} />
        </button>
      </div>
      {unreadable && (
        <p className="task-settings-notice" role="alert">
          {UNREADABLE_KEY_NOTICE}
        </p>
      )}
      <div className="task-settings-body">
        <nav className="task-settings-menu">
          {SETTINGS_TABS.map(({ id, label }) => (
            <button
              key={id}
              type="button"
              className={`task-settings-tab${id === tab ? ' active' : ''}`}
              aria-current={id === tab ? 'page' : undefined}
              onClick={() => setTab(id)}
            >
              {label}
            </button>
          ))}
        </nav>
        <div className={`task-settings-panel${tab === 'update' ? ' fill' : ''}`} data-tab={tab}>
          {tab === 'ai' && (
            <>
              <div className="task-settings-subtabs" role="tablist">
                <button type="button" role="tab" aria-selected={subTab === 'keys'} onClick={() => setSubTab('keys')}>
                  API KEY
                </button>
                <button type="button" role="tab" aria-selected={subTab === 'organize'} onClick={() => setSubTab('organize')}>
                  요약지침
                </button>
              </div>
              {subTab === 'keys' && (
                <>
                  <AiKeysPanel state={keys} setState={setKeys} />
                  <h3 className="settings-group-title">요약/검색/수정</h3>
                  <AiProfilePanel profile="utility" />
                  <h3 className="settings-group-title">AI 채팅</h3>
                  <AiProfilePanel profile="chat" />
                  <h3 className="settings-group-title">음성</h3>
                  <SttKeyPanel />
                </>
              )}
              {subTab === 'organize' && <OrganizePresetsPanel />}
            </>
          )}
          {tab === 'format' && <ThemeFormatPanel />}
          {tab === 'server' && <ServerUrlPanel />}
          {tab === 'sync' && <SyncSettingsPanel />}
          {tab === 'vault' && <VaultLocationPanel />}
          {tab === 'update' && <UpdatePanel />}
        </div>
      </div>
    </section>
  );
}
