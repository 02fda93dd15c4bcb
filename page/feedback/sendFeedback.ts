// Sends one feature request to the user's server. Only the answer's status
// counts; every failure comes back as the text the dialog shows.
import { getServerUrl } from '../data/settings';
import { getVersion } from '../platform/app';
import { fetch } from '../platform/http';
import { cutToLimit, platformName } from './feedbackText';

const CONNECT_TIMEOUT_MS = 10_000;
const IDLE_TIMEOUT_MS = 30_000;

export const NO_SERVER_MESSAGE = '서버 설정에서 서버 주소를 입력하세요';
export const TOO_FREQUENT_MESSAGE = '요청이 너무 잦습니다. 잠시 후 다시 시도해주세요.';

export interface FeedbackRequest {
  content: string;
  version: string;
  platform: 'macOS' | 'Windows' | 'Linux';
}

/** Posts the trimmed text to `{server}/api/feedback`; rejects with the message to show. */
export async function sendFeedback(text: string): Promise<void> {
  const server = await getServerUrl();
  if (server === '') throw new Error(NO_SERVER_MESSAGE);
  const version = await getVersion().catch(() => '');
  const request: FeedbackRequest = {
    content: cutToLimit(text.trim()),
    version: typeof version === 'string' ? version : '',
    platform: platformName(globalThis.navigator?.userAgent ?? ''),
  };
  const response = await fetch(`${server}/api/feedback`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify(request),
    connectTimeout: CONNECT_TIMEOUT_MS,
    idleTimeout: IDLE_TIMEOUT_MS,
  });
  await response.body?.cancel().catch(() => undefined);
  if (response.status === 429) throw new Error(TOO_FREQUENT_MESSAGE);
  if (!response.ok) throw new Error(`전송에 실패했습니다 (HTTP ${response.status})`);
}
