// @vitest-environment jsdom
// The mobile note editor over the real data API (SQLite behind a fake shell).
import { act, StrictMode } from 'react';
import { afterEach, describe, expect, test, vi } from 'vitest';
import { useReactRoot } from '../../tests/support/reactRoot';
import { useSqlFacility } from '../../tests/support/sqlFacility';
import { until } from '../../tests/support/until';
import { dataApi } from '../data/dataApi';
import { MobileNoteEditor } from './MobileNoteEditor';

vi.mock('../vault/export', async (original) => (await import('../../tests/support/vaultSpies')).spyExports(await original()));
vi.mock('../vault/folderSummary', async () => (await import('../../tests/support/vaultSpies')).spySummaries());

// The uploads answer when the test says so.
const uploads: { file: File; resolve(markdown: string): void; reject(error: unknown): void }[] = [];
vi.mock('../attachments', async (original) => ({
  ...(await original<typeof import('../attachments')>()),
  attachImageFile: (file: File) =>
    new Promise<string>((resolve, reject) => uploads.push({ file, resolve, reject })),
}));

useSqlFacility();
const view = useReactRoot();

afterEach(() => vi.restoreAllMocks());

const wait = (ms: number) => act(() => new Promise((done) => setTimeout(done, ms)));
const exists = async (id: number) => dataApi.getProjectItem(id).then(() => true, () => false);

function type(element: HTMLInputElement | HTMLTextAreaElement, value: string) {
  const proto = element instanceof HTMLTextAreaElement ? HTMLTextAreaElement.prototype : HTMLInputElement.prototype;
  act(() => {
    Object.getOwnPropertyDescriptor(proto, 'value')!.set!.call(element, value);
    element.dispatchEvent(new Event('input', { bubbles: true }));
  });
}

const q = <T extends Element = HTMLElement>(css: string) => view.container.querySelector<T>(css)!;

async function mount(kind: 'todo' | 'memo', fields: { title?: string; content?: string } = {}, fresh = false) {
  const { id: folderId } = await dataApi.createProject({ name: '폴더' });
  const item = await dataApi.createProjectItem(folderId, { kind, title: '', content: '', ...fields });
  const onBack = vi.fn();
  const onError = vi.fn();
  await act(async () =>
    view.root.render(
      <StrictMode>
        <MobileNoteEditor itemId={item.id} fresh={fresh} onBack={onBack} onError={onError} />
      </StrictMode>,
    ),
  );
  await until(() => expect(q('.m-note')).not.toBeNull());
  return { id: item.id, onBack, onError };
}

const unmount = () => act(() => view.root.render(<></>));

describe('leaving a fresh note', () => {
  test("the development double mount keeps a fresh note; removing the screen deletes it while blank", async () => {
    const { id } = await mount('memo', {}, true);
    await wait(30);
    expect(await exists(id)).toBe(true);
    unmount();
    await until(async () => expect(await exists(id)).toBe(false));
  });

  test('one typed letter keeps it, saved on removal', async () => {
    const { id } = await mount('memo', {}, true);
    type(q<HTMLTextAreaElement>('.m-note-text'), 'a');
    unmount();
    await until(async () => expect((await dataApi.getProjectItem(id)).content).toBe('a'));
  });

  test('back with an entry in the add line saves it unchecked', async () => {
    const { id, onBack } = await mount('todo', {}, true);
    type(q<HTMLInputElement>('.m-check-add input'), ' 우유 ');
    await act(async () => q('.m-back').click());
    await until(() => expect(onBack).toHaveBeenCalled());
    expect((await dataApi.getProjectItem(id)).content).toBe('- [ ] 우유');
  });
});

test('ticking the last open entry completes the to-do at once; unticking opens it again', async () => {
  const { id } = await mount('todo', { content: '- [x] 하나\n- [ ] 둘' });
  const boxes = () => view.container.querySelectorAll<HTMLButtonElement>('.m-check-box');
  await act(async () => boxes()[1]!.click());
  await until(async () => expect((await dataApi.getProjectItem(id)).completed).toBe(true));
  await act(async () => boxes()[0]!.click());
  await until(async () => expect((await dataApi.getProjectItem(id)).completed).toBe(false));
});

test('typing saves once, 2000 ms after the last change', async () => {
  const { id } = await mount('memo', { title: '제목', content: '본문' });
  act(() => q<HTMLButtonElement>('.m-mode').click());
  const update = vi.spyOn(dataApi, 'updateProjectItem');
  vi.useFakeTimers();
  try {
    type(q<HTMLTextAreaElement>('.m-note-text'), '본문 1');
    await act(async () => vi.advanceTimersByTime(1500));
    type(q<HTMLTextAreaElement>('.m-note-text'), '본문 12');
    await act(async () => vi.advanceTimersByTime(1500));
    expect(update).not.toHaveBeenCalled();
    await act(async () => vi.advanceTimersByTime(600));
    expect(update).toHaveBeenCalledTimes(1);
  } finally {
    vi.useRealTimers();
  }
  await until(async () => expect((await dataApi.getProjectItem(id)).content).toBe('본문 12'));
  await until(() => expect(q('.m-save').textContent).toBe('저장됨'));
});

describe('the trash button', () => {
  test.each([
    ['no', false],
    ['a failed dialog', 'error'],
    ['a non-boolean answer', 'yes'],
  ] as const)('%s deletes nothing and keeps the screen', async (_, answer) => {
    const { id, onBack } = await mount('memo', { title: '남김' });
    let answerDialog!: (value: unknown) => void;
    vi.spyOn(window, 'confirm').mockImplementation(
      () => new Promise((resolve, reject) => (answerDialog = answer === 'error' ? reject : resolve)) as unknown as boolean,
    );
    const remove = vi.spyOn(dataApi, 'deleteProjectItem');
    act(() => q<HTMLButtonElement>('.m-danger').click());
    await wait(20);
    expect(remove).not.toHaveBeenCalled();
    await act(async () => answerDialog(answer === 'error' ? 'gone' : answer));
    await wait(20);
    expect(remove).not.toHaveBeenCalled();
    expect(onBack).not.toHaveBeenCalled();
    expect(await exists(id)).toBe(true);
  });

  test('yes deletes and goes back', async () => {
    const { id, onBack } = await mount('todo', { title: '지움' });
    vi.spyOn(window, 'confirm').mockReturnValue(Promise.resolve(true) as unknown as boolean);
    await act(async () => q<HTMLButtonElement>('.m-danger').click());
    await until(() => expect(onBack).toHaveBeenCalled());
    expect(await exists(id)).toBe(false);
  });
});

test('Tab in the text area inserts a tab character; Shift+Tab does not', async () => {
  await mount('memo', { content: 'ab' }, true);
  const area = q<HTMLTextAreaElement>('.m-note-text');
  area.setSelectionRange(1, 1);
  act(() => area.dispatchEvent(new KeyboardEvent('keydown', { key: 'Tab', bubbles: true, cancelable: true })));
  expect(area.value).toBe('a\tb');
  expect(area.selectionStart).toBe(2);
  act(() => area.dispatchEvent(new KeyboardEvent('keydown', { key: 'Tab', shiftKey: true, bubbles: true })));
  expect(area.value).toBe('a\tb');
});

describe('photos', () => {
  const PLACEHOLDER = /\[이미지 업로드 중… [0-9a-z]{6}\]/;

  function paste(area: HTMLTextAreaElement, files: File[]) {
    const event = new Event('paste', { bubbles: true, cancelable: true });
    Object.defineProperty(event, 'clipboardData', { value: { files, types: ['Files'] } });
    act(() => area.dispatchEvent(event));
  }

  test('a pasted photo shows a placeholder until its markdown replaces it; a failed one leaves nothing', async () => {
    uploads.length = 0;
    const { onError } = await mount('memo', { content: '앞뒤' }, true);
    const area = q<HTMLTextAreaElement>('.m-note-text');
    area.setSelectionRange(1, 1);
    paste(area, [new File(['x'], 'a.png', { type: 'image/png' }), new File(['x'], 'b.txt', { type: 'text/plain' })]);
    expect(uploads.map((upload) => upload.file.name)).toEqual(['a.png']);
    expect(area.value).toMatch(new RegExp(`^앞${PLACEHOLDER.source}뒤$`));
    await act(async () => uploads[0]!.resolve('![a](/attachments/2026-12/0123456789abcdef.png)'));
    expect(area.value).toBe('앞![a](/attachments/2026-12/0123456789abcdef.png)뒤');

    paste(area, [new File(['x'], 'c.png', { type: 'image/png' })]);
    expect(area.value).toMatch(PLACEHOLDER);
    await act(async () => uploads[1]!.reject('저장 실패'));
    expect(area.value).toBe('앞![a](/attachments/2026-12/0123456789abcdef.png)뒤');
    expect(onError).toHaveBeenCalledWith('저장 실패');
  });

  test.each(['the platform', 'the back button'])(
    'leaving by %s while an upload runs stores the image, not the placeholder',
    async (way) => {
      uploads.length = 0;
      const { id, onBack } = await mount('memo', {}, true);
      paste(q<HTMLTextAreaElement>('.m-note-text'), [new File(['x'], 'a.png', { type: 'image/png' })]);
      if (way === 'the platform') unmount();
      else act(() => q('.m-back').click());
      await wait(30);
      expect(await exists(id)).toBe(true);
      await act(async () => uploads[0]!.resolve('![a](/attachments/2026-12/0123456789abcdef.png)'));
      await until(async () =>
        expect((await dataApi.getProjectItem(id)).content).toBe('![a](/attachments/2026-12/0123456789abcdef.png)'),
      );
      if (way === 'the back button') await until(() => expect(onBack).toHaveBeenCalled());
    },
  );
});
