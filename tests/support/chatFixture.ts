// For a test file of the page's AI calls: a real SQLite settings store on a
// fake shell, and the fake chat server, forgotten between tests. The file
// itself mocks the page's fetch with nodeHttp (vi.mock is per file).
//
//   const ai = useChatFixture();
//   await ai.configure();                 // the utility profile points at the fake
//   ai.chat().script('todo', { content: '{"items":["점검하기"]}' });
import { afterAll, beforeAll, beforeEach } from 'vitest';
import { saveSettings } from '../../page/data/settings';
import { startChatServer, type ChatServer, type ChatServerOptions } from '../fakes/chatServer';
import { useSqlFacility } from './sqlFacility';

export function useChatFixture(options: ChatServerOptions = {}) {
  const facility = useSqlFacility();
  let server: ChatServer | undefined;
  beforeAll(async () => {
    server = await startChatServer(options);
  });
  beforeEach(() => server?.reset());
  afterAll(() => server?.close());
  const chat = () => server!;
  return {
    ...facility,
    chat,
    /** Saves a utility profile at the fake's "/v1" with the model "test/small", then `patch`. */
    configure: (patch: Record<string, string> = {}) =>
      saveSettings({ ai_util_api_url: `${chat().url}/v1`, ai_util_model: 'test/small', ...patch }),
  };
}
