// The live-preview markdown editor and the markdown view in the real web
// engine (the page host), with the shell's bridge faked inside the page and
// attachment images served by the real asset scheme.
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, beforeEach, describe, expect, test } from 'vitest';
import { launchPageHost, type RunningPageHost } from './pagehost';

// A 200 × 120 PNG.
const PNG = Buffer.from(
  'iVBORw0KGgoAAAANSUhEUgAAAMgAAAB4CAIAAAA48Cq8AAAA7UlEQVR42u3SQQ0AAAjEsJOIHCQiCw+EZ5MqWJaphneRAGNhLIwFxsJYGAuMhbEwFhgLY2EsMBbGwlhgLIyFscBYGAtjgbEwFsYCY2EsjAXGwlgYC4yFsTAWGAtjYSwwFsbCWGAsjIWxwFgYC2OBsTAWxgJjYSyMBcbCWBgLjIWxMBYYC2NhLDAWxsJYYCyMhbHAWBgLY4GxMBbGAmNhLIwFxsJYGAuMhbEwFhgLY2EsMBbGwlgYSwWMhbEwFhgLY2EsMBbGwlhgLIyFscBYGAtjgbEwFsYCY2EsjAXGwlgYC4yFsTAWGAtjYSy4WD/OhI877+JqAAAAAElFTkSuQmCC',
  'base64',
);
const IMAGE_URL = '/attachments/2024-05/0123456789abcdef.png';

let host: RunningPageHost;
let vault: string;
/** The value the editor was last mounted with. */
let mountedValue = '';

beforeAll(async () => {
  vault = mkdtempSync(join(tmpdir(), 'nilk-vault-'));
  mkdirSync(join(vault, 'attachments/2024-05'), { recursive: true });
  writeFileSync(join(vault, 'attachments/2024-05/0123456789abcdef.png'), PNG);
  host = await launchPageHost({ assetDir: join(vault, 'attachments') });
  await host.answer('vault_root', { value: vault });
  await host.run('loadVaultRoot');
});

afterAll(async () => {
  await host?.stop();
  rmSync(vault, { recursive: true, force: true });
});

const page = () => host.page;

async function mountEditor(props: Record<string, unknown>) {
  await host.unmount();
  await page().evaluate(() => (window.__pagehost!.events.length = 0));
  await host.mount('markdown-editor', props);
  mountedValue = String(props.value ?? '');
  await page().waitForSelector('.cm-content');
}

/** Waits (longer than the default second: the engine may be busy) until `read` answers what is expected. */
function poll<T>(read: () => Promise<T>) {
  return expect.poll(read, { timeout: 10_000 });
}

/** The text of each visible line as the user reads it. */
function lines(): Promise<string[]> {
  return page().$$eval('.cm-content > .cm-line', (all) => all.map((line) => line.textContent ?? ''));
}

/** The editor's text after the last change it reported. */
async function lastText(): Promise<string | undefined> {
  const changes = await host.events('change');
  return changes.at(-1)?.data as string | undefined;
}

function selection(): Promise<{ from: number; to: number; text: string }> {
  return page().evaluate(() =>
    (window.__pagehost!.exposed.editor as { getSelection(): { from: number; to: number; text: string } }).getSelection(),
  );
}

async function blur() {
  await page().evaluate(() => (document.activeElement as HTMLElement | null)?.blur());
}

/** Clicks at the end of line `index` and waits until the editor's cursor is there. */
async function clickLine(index: number) {
  const line = (await page().$$('.cm-content > .cm-line'))[index];
  const box = (await line.boundingBox())!;
  // Near the right edge: the cursor lands at the end of the line's text.
  await page().mouse.click(box.x + box.width - 4, box.y + box.height / 2);
  // The editor learns of a click's cursor from the browser's selection, a moment later.
  const text = (await lastText()) ?? mountedValue;
  const end = text.split('\n').slice(0, index + 1).join('\n').length;
  await poll(async () => (await selection()).from).toBe(end);
}

describe('live preview', () => {
  test('a typed heading shows styled, its "#" only while the cursor is on it', async () => {
    await mountEditor({ value: '' });
    await page().click('.cm-content');
    await page().keyboard.type('# Title');
    await poll(lastText).toBe('# Title');
    expect(await lines()).toEqual(['# Title']);
    const style = await page().$$eval('.cm-line span', (spans) => {
      const css = getComputedStyle(spans.find((span) => span.textContent?.includes('Title'))!);
      return { size: css.fontSize, weight: css.fontWeight, color: css.color };
    });
    expect(style).toEqual({ size: '17px', weight: '600', color: 'rgb(159, 67, 138)' });

    await blur();
    await page().waitForFunction(() => document.querySelector('.cm-line')?.textContent === 'Title');
  });

  test('only the cursor line shows its markup', async () => {
    await mountEditor({ value: '# One\n## Two\n- item\n1. first\n**bold** and `code`' });
    expect(await lines()).toEqual(['One', 'Two', '• item', '1. first', 'bold and code']);
    expect(await page().$eval('.cm-md-inline-code', (code) => code.textContent)).toBe('code');
    await clickLine(1);
    await page().waitForFunction(() => document.querySelectorAll('.cm-line')[1].textContent === '## Two');
    expect(await lines()).toEqual(['One', '## Two', '• item', '1. first', 'bold and code']);
  });

  test('a task checkbox flips its marker in the text without moving the cursor', async () => {
    const value = '- [ ] buy milk\n- [X] done\n\nlast line';
    await mountEditor({ value });
    await clickLine(3);
    const before = await selection();
    const boxes = await page().$$('.cm-md-task-checkbox');
    expect(await Promise.all(boxes.map((box) => box.evaluate((b) => (b as HTMLInputElement).checked)))).toEqual([false, true]);

    await boxes[0].click();
    await poll(lastText).toBe('- [x] buy milk\n- [X] done\n\nlast line');
    expect(await selection()).toEqual(before);
    await (await page().$$('.cm-md-task-checkbox'))[1].click();
    await poll(lastText).toBe('- [x] buy milk\n- [ ] done\n\nlast line');
    expect(await page().$$eval('.cm-md-task-checkbox', (all) => all.map((b) => (b as HTMLInputElement).checked))).toEqual([
      true,
      false,
    ]);
  });

  test('undo restores the text before a toggle and before typing; redo repeats', async () => {
    await mountEditor({ value: '- [ ] task\n\nnote' });
    await clickLine(2);
    await page().keyboard.type(' more');
    await poll(lastText).toBe('- [ ] task\n\nnote more');
    await page().click('.cm-md-task-checkbox');
    await poll(lastText).toBe('- [x] task\n\nnote more');

    await page().keyboard.down('Control');
    await page().keyboard.press('z');
    await poll(lastText).toBe('- [ ] task\n\nnote more');
    await page().keyboard.press('z');
    await poll(lastText).toBe('- [ ] task\n\nnote');
    await page().keyboard.press('y');
    await poll(lastText).toBe('- [ ] task\n\nnote more');
    await page().keyboard.up('Control');
  });

  test('a table shows rendered; a press on its second body row opens its fourth line', async () => {
    const value = 'intro\n| a | b |\n|---|---|\n| 1 | 2 |\n| 3 | 4 |\n\nend';
    await mountEditor({ value });
    expect(await page().$$eval('.cm-md-table th', (cells) => cells.map((c) => c.textContent))).toEqual(['a', 'b']);
    expect(await page().$$eval('.cm-md-table td', (cells) => cells.map((c) => c.textContent))).toEqual(['1', '2', '3', '4']);

    const cell = (await page().$$('.cm-md-table td'))[3];
    await cell.click();
    await page().waitForSelector('.cm-md-table', { hidden: true });
    const endOfFourthLine = value.indexOf('| 3 | 4 |') + '| 3 | 4 |'.length;
    await poll(selection).toEqual({ from: endOfFourthLine, to: endOfFourthLine, text: '' });
    expect(await lines()).toContain('| 3 | 4 |');
  });

  test('a fenced code block hides its fences until the cursor enters it', async () => {
    await mountEditor({ value: 'text\n```js\nlet x = 1;\n```\nafter' });
    const classes = await page().$$eval('.cm-line', (all) => all.map((line) => line.className.replace('cm-line', '').trim()));
    expect(classes.slice(1, 4)).toEqual([
      'cm-md-codeblock cm-md-codeblock-first',
      'cm-md-codeblock',
      'cm-md-codeblock cm-md-codeblock-last',
    ]);
    expect(await lines()).toEqual(['text', '', 'let x = 1;', '', 'after']);
    await clickLine(2);
    await page().waitForFunction(() => document.querySelectorAll('.cm-line')[1].textContent === '```js');
  });
});

describe('links', () => {
  test('a plain click opens the link in the browser; with Ctrl held it places the cursor', async () => {
    await mountEditor({ value: 'see [docs](https://example.test/docs) or www.example.test' });
    await host.answer('plugin:opener|open_url', { value: null });
    expect(await lines()).toEqual(['see docs or www.example.test']);
    const before = (await host.calls('plugin:opener|open_url')).length;

    await page().click('.cm-md-link');
    await poll(async () => (await host.calls('plugin:opener|open_url')).slice(before).map((c) => c.args)).toEqual([
      { url: 'https://example.test/docs' },
    ]);
    expect(await page().evaluate(() => document.activeElement?.classList.contains('cm-content') ?? false)).toBe(false);

    const bare = (await page().$$('.cm-md-link'))[1];
    await page().keyboard.down('Control');
    await bare.click();
    await page().keyboard.up('Control');
    await page().waitForFunction(() => document.querySelector('.cm-line')?.textContent?.includes('](https://'));
    expect((await host.calls('plugin:opener|open_url')).length).toBe(before + 1);
  });
});

describe('images', () => {
  const assetUrl = (path: string) => 'asset://localhost/' + encodeURIComponent(path);

  test('an attachment image loads from the vault and opens in the lightbox', async () => {
    await mountEditor({ value: `before\n![shot](${IMAGE_URL})\nafter` });
    await page().waitForFunction(() => (document.querySelector('img.cm-md-image') as HTMLImageElement | null)?.naturalWidth === 200);
    expect(await page().$eval('img.cm-md-image', (img) => img.getAttribute('src'))).toBe(
      assetUrl(join(vault, 'attachments', IMAGE_URL.slice('/attachments/'.length))),
    );

    await page().click('img.cm-md-image');
    // No full-size file exists: the lightbox falls back to the display file.
    await page().waitForFunction(
      () => (document.querySelector('.image-lightbox img') as HTMLImageElement | null)?.naturalWidth === 200,
    );
    expect(await page().$eval('.image-lightbox img', (img) => img.getAttribute('src'))).not.toContain('orig');
    await page().keyboard.press('Escape');
    await page().waitForSelector('.image-lightbox', { hidden: true });
  });

  test.each([
    ['alone on its line takes the line with it', `before\n![shot](${IMAGE_URL})\nafter`, 'before\nafter'],
    ['beside text removes only its markup', `a ![shot](${IMAGE_URL}) b`, 'a  b'],
  ])('deleting an image %s', async (_name, value, after) => {
    await mountEditor({ value });
    await page().hover('.cm-md-image-wrap');
    await page().click('button[title="이미지 삭제"]');
    await poll(lastText).toBe(after);
    expect(await host.events('imageDelete')).toEqual([{ name: 'imageDelete', data: { url: IMAGE_URL, text: after } }]);
  });

  test('"텍스트로 보기" shows the markdown until the cursor leaves the line', async () => {
    await mountEditor({ value: `![shot](${IMAGE_URL})\nnext` });
    await page().hover('.cm-md-image-wrap');
    await page().click('button[title="마크다운 원문 보기"]');
    await page().waitForFunction((url) => document.querySelector('.cm-line')?.textContent === `![shot](${url})`, {}, IMAGE_URL);
    await clickLine(1);
    await page().waitForSelector('img.cm-md-image');
  });

  test('"설명 보기" shows the description the host gives', async () => {
    await mountEditor({ value: `![shot](${IMAGE_URL})`, describe: '붉은 사각형' });
    await page().hover('.cm-md-image-wrap');
    await page().click('button[title="AI가 분석한 이미지 설명 보기"]');
    await page().waitForFunction(() => document.querySelector('.cm-md-image-desc')?.textContent === '붉은 사각형');
  });

  test('dragging an image onto itself changes nothing and opens no lightbox', async () => {
    await mountEditor({ value: `text ![shot](${IMAGE_URL}) more` });
    // A click the lightbox takes never reaches the document's bubbling listeners.
    await page().evaluate(() => {
      const seen: boolean[] = ((window as unknown as { clicksSeen: boolean[] }).clicksSeen = []);
      document.addEventListener('click', (event) => seen.push(event.defaultPrevented), { once: true });
    });
    const box = (await (await page().$('img.cm-md-image'))!.boundingBox())!;
    const center = { x: box.x + box.width / 2, y: box.y + box.height / 2 };
    await page().mouse.move(center.x, center.y);
    await page().mouse.down();
    await page().mouse.move(center.x + 10, center.y, { steps: 3 });
    await page().mouse.move(center.x, center.y, { steps: 3 });
    await page().mouse.up();
    await poll(() => page().evaluate(() => (window as unknown as { clicksSeen: boolean[] }).clicksSeen)).toEqual([false]);
    expect(await page().$('.image-lightbox')).toBeNull();
    expect(await host.events('change')).toEqual([]);
  });

  test('dragging an image to another line moves its markup there', async () => {
    await mountEditor({ value: `first\n![shot](${IMAGE_URL})\nthird line` });
    const image = (await (await page().$('img.cm-md-image'))!.boundingBox())!;
    const third = (await (await page().$$('.cm-content > .cm-line'))[2].boundingBox())!;
    await page().mouse.move(image.x + image.width / 2, image.y + image.height / 2);
    await page().mouse.down();
    await page().mouse.move(third.x + third.width - 4, third.y + third.height / 2, { steps: 8 });
    expect(await page().$('.cm-md-image-ghost')).not.toBeNull();
    await page().mouse.up();
    await poll(lastText).toBe(`first\n\nthird line![shot](${IMAGE_URL})`);
    expect(await page().$('.cm-md-image-ghost')).toBeNull();
  });

  test('the markdown view shows attachment images through the asset scheme', async () => {
    await host.unmount();
    await host.mount('markdown-view', { text: `# 제목\n\n![shot](${IMAGE_URL})` });
    await page().waitForFunction(
      () => (document.querySelector('.fixture-view img.md-attachment') as HTMLImageElement | null)?.naturalWidth === 200,
    );
    expect(await page().$eval('.fixture-view h1', (h) => h.textContent)).toBe('제목');
  });
});

describe('input', () => {
  beforeEach(() => mountEditor({ value: 'ab' }));

  async function paste(files: { name: string; type: string }[], text: string) {
    await page().evaluate(
      (files, text) => {
        const data = new DataTransfer();
        for (const file of files) data.items.add(new File(['x'], file.name, { type: file.type }));
        if (text) data.setData('text/plain', text);
        document.querySelector('.cm-content')!.dispatchEvent(
          new ClipboardEvent('paste', { clipboardData: data, bubbles: true, cancelable: true }),
        );
      },
      files,
      text,
    );
  }

  test('pasted text is inserted; pasted image files go to the host and insert nothing', async () => {
    await clickLine(0);
    await paste([], 'XY');
    await poll(lastText).toBe('abXY');
    await paste([{ name: 'shot.png', type: 'image/png' }, { name: 'notes.txt', type: 'text/plain' }], '');
    await poll(() => host.events('imageFiles')).toEqual([{ name: 'imageFiles', data: [{ name: 'shot.png', type: 'image/png' }] }]);
    await poll(lastText).toBe('abXY');
  });

  test('Shift+Enter asks for a search at the cursor; Tab writes a tab', async () => {
    await clickLine(0);
    await page().keyboard.down('Shift');
    await page().keyboard.press('Enter');
    await page().keyboard.up('Shift');
    await poll(() => host.events('searchTrigger')).toEqual([{ name: 'searchTrigger', data: 2 }]);
    await page().keyboard.press('Tab');
    await poll(lastText).toBe('ab\t');
  });

  test('the handle inserts dictated text spaced off and shows interim text at the cursor', async () => {
    await clickLine(0);
    await page().keyboard.press('ArrowLeft');
    await poll(async () => (await selection()).from).toBe(1);
    await page().evaluate(() => {
      const editor = window.__pagehost!.exposed.editor as { insertTranscript(t: string): void; setVoiceGhost(t: string): void };
      editor.insertTranscript('hi');
      editor.setVoiceGhost('듣는 중…');
    });
    await poll(lastText).toBe('a hi b');
    expect(await page().$eval('.cm-voice-ghost', (ghost) => ghost.textContent)).toBe('듣는 중…');
    await page().evaluate(() => (window.__pagehost!.exposed.editor as { setVoiceGhost(t: string): void }).setVoiceGhost(''));
    await page().waitForSelector('.cm-voice-ghost', { hidden: true });
  });

  test('select-all reaches the editor focused last; a right click on the selection opens the host menu', async () => {
    await blur();
    expect(await host.run('selectAllInActiveEditor')).toBe(true);
    await poll(selection).toEqual({ from: 0, to: 2, text: 'ab' });
    const box = (await (await page().$('.cm-line'))!.boundingBox())!;
    await page().mouse.click(box.x + 6, box.y + box.height / 2, { button: 'right' });
    await poll(() => host.events('contextMenu')).toEqual([
      { name: 'contextMenu', data: { x: expect.any(Number), y: expect.any(Number) } },
    ]);
  });

  test('a new value from outside replaces only what changed and keeps the cursor', async () => {
    await clickLine(0);
    expect((await selection()).from).toBe(2);
    await host.mount('markdown-editor', { value: 'Xab' });
    await poll(lines).toEqual(['Xab']);
    expect((await selection()).from).toBe(3);
  });

  test('saved search cards mark their keywords without overlapping', async () => {
    await mountEditor({
      value: 'React Native docs, then React',
      terms: [
        { id: '2', keyword: 'React Native' },
        { id: '1', keyword: 'react' },
      ],
    });
    expect(
      await page().$$eval('mark.saved-term', (marks) => marks.map((m) => [m.getAttribute('data-card-id'), m.textContent])),
    ).toEqual([
      ['2', 'React Native'],
      ['1', 'React'],
    ]);
  });
});
