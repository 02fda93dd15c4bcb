// Images pasted into a memo in the real program: the files land in the
// vault's attachments folder and are drawn in the editor; deleting an image
// keeps its files until the editor closes (or the program quits), so undo
// brings it back, and then they go unless the stored text still holds the
// image; bad files are refused with a message and leave nothing behind. SVG
// files, pasted or arriving in the vault, reach the engine without their
// document type declarations: nested entities never hold the page.
import { existsSync, mkdirSync, readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import type { Page } from 'puppeteer-core';
import { afterAll, beforeAll, describe, expect, test } from 'vitest';
import { launchDesktopApp, type RunningApp } from './harness';
import { newMemoInNewFolder } from './newMemo';
import { pageSql } from './pageSql';

let app: RunningApp;
const page = (): Page => app.page;

beforeAll(async () => {
  app = await launchDesktopApp();
});

afterAll(async () => {
  await app?.stop({ removeHome: true });
});

function poll<T>(read: () => Promise<T> | T) {
  return expect.poll(read, { timeout: 10_000 });
}

const sql = (command: 'select' | 'execute', query: string, values: unknown[] = []) => pageSql(page(), command, query, values);
const select = async (query: string, values: unknown[] = []) => (await sql('select', query, values)) as Record<string, unknown>[];

/** Every file below the vault's attachments folder, as "month/name". */
function attachmentFiles(): string[] {
  const root = join(app.dataDir, 'vault/attachments');
  if (!existsSync(root)) return [];
  return readdirSync(root).flatMap((month) => readdirSync(join(root, month)).map((name) => `${month}/${name}`)).sort();
}

/** Pastes a file into the memo editor as the clipboard would: a PNG drawn by the engine, or the given bytes. */
async function paste(name: string, type: string, image?: { width: number; height: number }, text?: string) {
  await page().evaluate(
    async (name, type, image, text) => {
      let blob: Blob;
      if (image) {
        const canvas = document.createElement('canvas');
        canvas.width = image.width;
        canvas.height = image.height;
        const context = canvas.getContext('2d')!;
        context.fillStyle = '#4a8';
        context.fillRect(0, 0, image.width, image.height);
        blob = await new Promise<Blob>((resolve) => canvas.toBlob((b) => resolve(b!), type));
      } else {
        blob = new Blob([text ?? ''], { type });
      }
      const transfer = new DataTransfer();
      transfer.items.add(new File([blob], name, { type }));
      document.querySelector('.board-editor .cm-content')!.dispatchEvent(new ClipboardEvent('paste', { clipboardData: transfer, bubbles: true, cancelable: true }));
    },
    name,
    type,
    image,
    text,
  );
}

const content = async (id: number) => String((await select('SELECT content FROM project_items WHERE id = ?', [id]))[0]?.content ?? '');
const drawnImages = () =>
  page().$$eval('.board-editor img.cm-md-image', (all) => all.map((img) => (img as HTMLImageElement).complete && (img as HTMLImageElement).naturalWidth));

/** Ctrl+Z in the open editor. */
async function undo() {
  await page().keyboard.down('Control');
  await page().keyboard.press('KeyZ');
  await page().keyboard.up('Control');
}

test('a pasted image is stored, drawn, survives delete and undo, and goes when the editor closes without it', async () => {
  const id = await newMemoInNewFolder(page(), '사진', '사진 메모');
  await page().keyboard.type('앞 글');

  // A PNG wider than the editor's 367 pixels: a scaled display file and the untouched full-size file.
  await paste('화면 [1].png', 'image/png', { width: 800, height: 400 });
  await poll(() => content(id)).toMatch(/^앞 글!\[화면  1 \.png\]\(\/attachments\/\d{4}-\d{2}\/[0-9a-f]{16}\.png\)$/);
  const url = /\((\/attachments\/[^)]+)\)/.exec(await content(id))![1];
  const [month, name] = url.slice('/attachments/'.length).split('/');
  const attId = name.slice(0, 16);
  await poll(attachmentFiles).toEqual([`${month}/${attId}.json`, `${month}/${attId}.orig.png`, `${month}/${attId}.png`]);
  const display = readFileSync(join(app.dataDir, 'vault/attachments', month, `${attId}.png`));
  expect([display.readUInt32BE(16), display.readUInt32BE(20)]).toEqual([367, 184]);
  expect(await select('SELECT width, height, display_width, display_height, original_name FROM attachments')).toEqual([
    { width: 800, height: 400, display_width: 367, display_height: 184, original_name: '화면 [1].png' },
  ]);
  await poll(drawnImages).toEqual([367]);

  // Deleted with its button: the text loses it, the files stay; undo brings the image back.
  await page().$eval('.board-editor .cm-md-image-actions button[title="이미지 삭제"]', (button) => (button as HTMLElement).click());
  await poll(() => content(id)).toBe('앞 글');
  expect(attachmentFiles()).toHaveLength(3);
  await undo();
  await poll(() => content(id)).toContain(url);
  await poll(drawnImages).toEqual([367]);

  // A corrupt PNG and a file that only claims to be a JPEG are refused with a message; the text keeps no placeholder.
  await paste('broken.png', 'image/png', undefined, '\x89PNG\r\n\x1a\nbroken');
  await poll(() => page().$eval('.board-editor-message', (el) => el.textContent)).toBe('이미지 파일을 읽을 수 없습니다 (손상되었거나 이미지가 아닙니다)');
  await paste('note.jpg', 'image/jpeg', undefined, 'just text');
  await poll(() => content(id)).not.toContain('업로드 중');
  expect(await content(id)).toContain(url);

  // Deleted again and the editor closed: now the files and the row go.
  await page().$eval('.board-editor .cm-md-image-actions button[title="이미지 삭제"]', (button) => (button as HTMLElement).click());
  await poll(() => content(id)).toBe('앞 글');
  expect(attachmentFiles()).toHaveLength(3);
  await page().click('.board-editor-close');
  await poll(attachmentFiles).toEqual([]);
  await poll(() => select('SELECT id FROM attachments')).toEqual([]);
});

/** Pastes a small PNG into the open memo; answers its attachment id once it is stored and drawn. */
async function pasteStored(id: number): Promise<string> {
  const stored = async (): Promise<string[]> => (await content(id)).match(/[0-9a-f]{16}(?=\.png\))/g) ?? [];
  const before = await stored();
  await paste('작은.png', 'image/png', { width: 100, height: 50 });
  await poll(async () => (await stored()).length).toBe(before.length + 1);
  await poll(async () => (await drawnImages()).length).toBe(before.length + 1);
  return (await stored()).find((attId) => !before.includes(attId))!;
}

/** Clicks the × of the image with this attachment id. */
const deleteImage = (attId: string) =>
  page().$eval(`.board-editor img.cm-md-image[data-original*="${attId}"]`, (img) =>
    (img.closest('.cm-md-image-wrap')!.querySelector('button[title="이미지 삭제"]') as HTMLElement).click(),
  );

/** What the attachment left: its files, its row and the index row of its metadata file. */
async function remains(attId: string) {
  return {
    files: attachmentFiles().filter((file) => file.includes(attId)).length,
    rows: (await select('SELECT id FROM attachments WHERE id = ?', [attId])).length,
    indexed: (await select('SELECT rel_path FROM vault_index WHERE uid = ?', [attId])).length,
  };
}
const ALL = { files: 2, rows: 1, indexed: 1 };
const NONE = { files: 0, rows: 0, indexed: 0 };

describe('an image deleted with its ×, when the editor closes', () => {
  test.each<[string, ('×' | 'undo')[]]>([
    ['× then close: gone', ['×']],
    ['×, Ctrl+Z, ×, close: gone', ['×', 'undo', '×']],
  ])('%s', async (name, steps) => {
    const id = await newMemoInNewFolder(page(), name, name);
    await page().keyboard.type('글 ');
    const attId = await pasteStored(id);
    for (const step of steps) {
      if (step === '×') await deleteImage(attId);
      else await undo();
    }
    await page().click('.board-editor-close');
    await poll(() => remains(attId)).toEqual(NONE);
    expect(await content(id)).toBe('글 ');
  });

  test('×, Ctrl+Z, close: kept, as the text holds it', async () => {
    const id = await newMemoInNewFolder(page(), '되살림', '되살림');
    const kept = await pasteStored(id);
    await page().keyboard.type(' 다음 ');
    const gone = await pasteStored(id);
    await deleteImage(kept);
    await undo();
    await deleteImage(gone);
    await page().click('.board-editor-close');
    // The removed images are looked at in the order of their removal: once the second is gone, the first was judged.
    await poll(() => remains(gone)).toEqual(NONE);
    expect(await remains(kept)).toEqual(ALL);
    expect(await content(id)).toContain(kept);
  });

  test('a close whose save fails keeps the image that the stored text still shows', async () => {
    const id = await newMemoInNewFolder(page(), '저장 실패', '저장 실패');
    const attId = await pasteStored(id);
    await sql(
      'execute',
      `CREATE TRIGGER keep_image BEFORE UPDATE ON project_items WHEN OLD.content LIKE '%/attachments/%' AND NEW.content NOT LIKE '%/attachments/%'
       BEGIN SELECT RAISE(ABORT, '저장 거부'); END`,
    );
    try {
      await deleteImage(attId);
      await page().click('.board-editor-close');
      await poll(() => page().$eval('.task-error-toast', (el) => el.textContent).catch(() => null)).toContain('저장 거부');
      expect(await content(id)).toContain(attId);
      // A deletion would follow the close's save at once, before the card is open and drawn again.
      await page().click(`.board-card[data-card-id="${id}"] .board-card-title`);
      await poll(drawnImages).toEqual([100]);
      expect(await remains(attId)).toEqual(ALL);
    } finally {
      await sql('execute', 'DROP TRIGGER keep_image');
    }
    await page().click('.board-editor-close');
  });

  test('quitting the program with the editor open is a close too: the deleted image goes', async () => {
    const id = await newMemoInNewFolder(page(), '종료', '종료');
    const attId = await pasteStored(id);
    await deleteImage(attId);
    // SIGTERM, as the session ending does: the window closes as it would for the user.
    const home = app.home;
    await app.stop();
    app = await launchDesktopApp({ home });
    expect(await content(id)).toBe('');
    expect(await remains(attId)).toEqual(NONE);
  });
});

describe('SVG files that arrive in the vault from elsewhere', () => {
  const rect = '<svg xmlns="http://www.w3.org/2000/svg" width="40" height="20"><rect width="40" height="20" fill="#4a8"/><text>&l9;</text></svg>';
  // Ten to the ninth "lol"s in 650 bytes: drawn as it is, it holds the engine for good.
  const laughs = [
    '<?xml version="1.0"?>',
    '<!DOCTYPE svg [',
    '<!ENTITY l0 "lol">',
    ...Array.from({ length: 9 }, (_, at) => `<!ENTITY l${at + 1} "${`&l${at};`.repeat(10)}">`),
    ']>',
  ].join('\n');
  const publicType = `<!DOCTYPE svg PUBLIC "-//W3C//DTD SVG 1.1//EN" "http://www.w3.org/Graphics/SVG/1.1/DTD/svg11.dtd">${rect.replace('&l9;', '')}`;
  const utf16 = (text: string) => Buffer.concat([Buffer.from([0xff, 0xfe]), Buffer.from(text, 'utf16le')]);
  // Each file with whether it is drawn: declarations go before the engine sees the file.
  const files: [string, string | Buffer, boolean][] = [
    ['nested entities', laughs + rect, false],
    ['nested entities in UTF-16', utf16(laughs + rect), false],
    ['an external entity', `<!DOCTYPE svg [<!ENTITY l9 SYSTEM "file:///etc/hostname">]>${rect}`, false],
    // Decoded as the engine would, the escapes vanish and the declaration is whole again.
    [
      'an encoding that hides a declaration',
      laughs.replace('?>', ' encoding="ISO-2022-JP"?>').replace('<!DOCTYPE', '<!DOC\x1b(BTYPE').replaceAll('<!ENTITY', '<!ENT\x1b(BITY') + rect,
      false,
    ],
    ['a plain SVG', rect.replace('&l9;', 'plain'), true],
    ['a public document type', publicType, true],
    ['a document type in UTF-16', utf16(`<!DOCTYPE svg PUBLIC "-//W3C//DTD SVG 1.1//EN" "svg11.dtd">${rect.replace('&l9;', '')}`), true],
  ];

  test("a memo shows each drawn or broken with its name, and the page goes on answering", async () => {
    const month = join(app.dataDir, 'vault/attachments/2026-08');
    mkdirSync(month, { recursive: true });
    const ids = files.map((_, at) => `e2e0000000000${String(at).padStart(3, '0')}`);
    files.forEach(([, bytes], at) => writeFileSync(join(month, `${ids[at]}.svg`), bytes));
    const markdown = files.map(([name], at) => `![${name}](/attachments/2026-08/${ids[at]}.svg)`).join('\n\n');

    await newMemoInNewFolder(page(), 'SVG', 'SVG');
    await page().evaluate((text) => {
      const transfer = new DataTransfer();
      transfer.setData('text/plain', text);
      document.querySelector('.board-editor .cm-content')!.dispatchEvent(new ClipboardEvent('paste', { clipboardData: transfer, bubbles: true, cancelable: true }));
    }, markdown);
    const shown = () =>
      page().$$eval('.board-editor img.cm-md-image', (all) =>
        (all as HTMLImageElement[]).map((img) => ({ alt: img.alt, complete: img.complete, drawn: img.naturalWidth > 0, box: img.offsetWidth > 0 && img.offsetHeight > 0 })),
      );
    await poll(async () => (await shown()).filter((image) => image.complete).length).toBe(files.length);
    expect(await shown()).toEqual(files.map(([name, , drawn]) => ({ alt: name, complete: true, drawn, box: true })));
    expect(await page().evaluate(() => window.__NILK__!.invoke('vault_root'))).toBe(join(app.dataDir, 'vault'));
    expect(app.output()).toContain(`[asset] an XML file that may declare entities is not served: ${join(month, `${ids[3]}.svg`)}`);
    await page().click('.board-editor-close');
  });

  test('a pasted SVG is decoded only as the vault serves it: one with nested entities is refused and leaves nothing', async () => {
    const id = await newMemoInNewFolder(page(), 'SVG 붙여넣기', 'SVG 붙여넣기');
    const before = attachmentFiles();
    await paste('laughs.svg', 'image/svg+xml', undefined, laughs + rect);
    await poll(() => page().$eval('.board-editor-message', (el) => el.textContent).catch(() => null)).toBe(
      '이미지 파일을 읽을 수 없습니다 (손상되었거나 이미지가 아닙니다)',
    );
    expect(attachmentFiles()).toEqual(before);
    expect(await page().evaluate(() => window.__NILK__!.invoke('vault_root'))).toBe(join(app.dataDir, 'vault'));

    await paste('public.svg', 'image/svg+xml', undefined, publicType);
    await poll(() => content(id)).toMatch(/!\[public\.svg\]\(\/attachments\/\d{4}-\d{2}\/[0-9a-f]{16}\.svg\)$/);
    await poll(drawnImages).toEqual([40]);
    expect(await select('SELECT width, height FROM attachments WHERE original_name = ?', ['public.svg'])).toEqual([{ width: 40, height: 20 }]);
    await page().click('.board-editor-close');
  });
});
