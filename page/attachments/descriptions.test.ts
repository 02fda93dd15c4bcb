// @vitest-environment jsdom
// Image descriptions on demand: from the cache, from the row, or made by the
// AI from the image and stored on the row; the failures' texts.
import { describe, expect, test, vi } from 'vitest';
import { useChatFixture } from '../../tests/support/chatFixture';
import { insertAttachment } from './attachments';
import { getImageDescription } from './descriptions';

vi.mock('../platform/http', async () => (await import('../../tests/support/nodeHttp')).nodeHttp);
vi.mock('../vault/export', async (original) => (await import('../../tests/support/vaultSpies')).spyExports(await original()));

const ai = useChatFixture();
const PNG_DATA = 'data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==';

async function stored(id: string, ext = 'png') {
  await insertAttachment({
    id,
    item_id: null,
    original_name: 'a',
    mime: 'image/png',
    size_bytes: 1,
    width: 1,
    height: 1,
    display_path: `attachments/2024-05/${id}.${ext}`,
    original_path: null,
    display_size_bytes: 1,
    display_width: 1,
    display_height: 1,
  });
}

const rowDescription = (id: string) =>
  (ai.sql.database().prepare('SELECT description FROM attachments WHERE id = ?').get(id) as { description: string | null }).description;

describe('getImageDescription', () => {
  test('made once by the AI from the image, stored on the row, then answered from the cache', async () => {
    await ai.configure();
    await stored('00000000000000aa');
    ai.chat().script('imageDescription', { content: '  빨간 점 하나  ' });
    const url = '/attachments/2024-05/00000000000000aa.png';
    expect(await getImageDescription(url, PNG_DATA)).toBe('빨간 점 하나');
    expect(rowDescription('00000000000000aa')).toBe('빨간 점 하나');
    const [request] = ai.chat().requestsOf('imageDescription');
    expect(JSON.stringify(request.user)).toContain(PNG_DATA);
    expect(await getImageDescription(url, 'data:,unreadable')).toBe('빨간 점 하나');
    expect(ai.chat().requestsOf('imageDescription')).toHaveLength(1);
  });

  test('a description already on the row is answered without the AI', async () => {
    await stored('00000000000000bb');
    ai.sql.database().prepare("UPDATE attachments SET description = '저장된 설명' WHERE id = ?").run('00000000000000bb');
    expect(await getImageDescription('/attachments/2024-05/00000000000000bb.png', 'data:,x')).toBe('저장된 설명');
    expect(ai.chat().requests).toHaveLength(0);
  });

  test.each([
    ['an image that cannot be read', '/attachments/2024-05/00000000000000cc.png', 'http://127.0.0.1:1/x.png', null, '이미지를 읽을 수 없습니다'],
    ['an SVG', '/attachments/2024-05/00000000000000dd.svg', 'data:image/svg+xml,<svg/>', null, 'SVG는 설명 생성을 지원하지 않습니다'],
    ['a blank answer', '/attachments/2024-05/00000000000000ee.png', PNG_DATA, '   ', '설명을 생성하지 못했습니다'],
  ])('%s fails with its text', async (_name, url, src, answer, message) => {
    await ai.configure();
    if (answer !== null) ai.chat().script('imageDescription', { content: answer });
    await expect(getImageDescription(url, src)).rejects.toThrow(message);
  });
});
