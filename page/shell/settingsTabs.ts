// The tabs of the settings page, in their order, and the key fields of its "ai" tab.

export const SETTINGS_TABS = [
  { id: 'ai', label: 'AI 설정' },
  { id: 'format', label: '테마 및 서식' },
  { id: 'server', label: '서버 설정' },
  { id: 'sync', label: '데이터 동기화' },
  { id: 'vault', label: '저장소 변경' },
  { id: 'update', label: '업데이트' },
] as const;

export type SettingsTabId = (typeof SETTINGS_TABS)[number]['id'];

export const API_KEY_FIELDS = [
  { key: 'brave_search_api_key', label: 'Brave Search API Key' },
  { key: 'task_openai_api_key', label: 'OpenAI API Key' },
] as const;

export type ApiKeyField = (typeof API_KEY_FIELDS)[number]['key'];
