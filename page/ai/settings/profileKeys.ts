// The settings keys of the two AI profiles, and the rule that keeps a stored
// key with the server it was saved for.
import type { AiProfileName } from '../endpoints';

export const AI_PROFILE_KEYS = {
  utility: {
    url: 'ai_util_api_url',
    apiKey: 'ai_util_api_key',
    model: 'ai_util_model',
    reasoning: 'ai_util_reasoning',
    unsetText: '미설정시 에이전트로 설정된 AI 모델을 사용합니다',
  },
  chat: {
    url: 'ai_chat_api_url',
    apiKey: 'ai_chat_api_key',
    model: 'ai_chat_model',
    reasoning: 'ai_chat_reasoning',
    unsetText: '미설정시 요약/검색/수정에 설정된 AI 모델을 사용합니다',
  },
} as const satisfies Record<AiProfileName, Record<string, string>>;

function originOf(address: string): string | null {
  try {
    return new URL(address.trim()).origin;
  } catch {
    return null;
  }
}

/**
 * True when a key stored with `storedAddress` may be sent to `typedAddress`:
 * both name the same scheme, host and port. A key is never carried to
 * another server just because the user edited the address.
 */
export function storedKeyFits(storedAddress: string, typedAddress: string): boolean {
  const stored = originOf(storedAddress);
  return stored !== null && stored === originOf(typedAddress);
}

export const KEY_AGAIN_NOTE = '서버 주소가 바뀌어 저장된 키를 보내지 않습니다. 이 서버의 API 키를 다시 입력하세요.';
