import { describe, expect, test } from 'vitest';
import { folder, item } from '../../tests/support/dataFixtures';
import { useFsVault } from '../../tests/support/fsVault';
import { useSqlFacility } from '../../tests/support/sqlFacility';
import { attachImageFile, attachmentAlt, deleteAttachmentIfUnused, insertAttachment, monthFolder, type AttachmentRecord } from './attachments';
import { getAttachmentDescriptions, imageDescriptionsText, replaceImagesWithDescriptions, setAttachmentDescription } from './descriptions';
import { MAX_ATTACHMENT_BYTES } from './imageTypes';

const { shell, sql } = useSqlFacility();
const vault = useFsVault(shell);

const ID = '0123456789abcdef';
const URL_ = `/attachments/2024-05/${ID}.png`;

function record(fields: Partial<AttachmentRecord> = {}): AttachmentRecord {
  return {
    id: ID,
    item_id: null,
    original_name: 'shot.png',
    mime: 'image/png',
    size_bytes: 2000,
    width: 2000,
    height: 1000,
    display_path: `attachments/2024-05/${ID}.png`,
    original_path: `attachments/2024-05/${ID}.orig.png`,
    display_size_bytes: 900,
    display_width: 1280,
    display_height: 640,
    ...fields,
  };
}

/** An attachment as an upload leaves it: both image files, the row and its metadata file. */
async function stored(itemId: number | null = null): Promise<void> {
  vault().edit(`attachments/2024-05/${ID}.png`, new Uint8Array([1, 2, 3]));
  vault().edit(`attachments/2024-05/${ID}.orig.png`, new Uint8Array([1, 2, 3, 4]));
  await insertAttachment(record({ item_id: itemId }));
}

const rowCount = () => (sql.database().prepare('SELECT COUNT(*) AS c FROM attachments').get() as { c: number }).c;
const files = () => [...vault().snapshot().keys()].filter((rel) => rel.startsWith('attachments/')).sort();

describe('insertAttachment', () => {
  test('the row and its metadata file beside the image', async () => {
    const memo = await item(await folder('f'));
    await stored(memo);
    expect(sql.database().prepare('SELECT * FROM attachments').get()).toMatchObject({ ...record({ item_id: memo }), description: null });
    const meta = JSON.parse(vault().text(`attachments/2024-05/${ID}.json`)!);
    expect(meta).toMatchObject({ id: ID });
  });
});

describe('deleteAttachmentIfUnused', () => {
  test.each([
    ['a URL outside the attachment grammar', '/attachments/2024-05/../x.png', {}, false],
    ['an upper-case id', `/attachments/2024-05/${ID.toUpperCase()}.png`, {}, false],
    ['the edited text still refers to it', URL_, { currentText: `a ![x](${URL_}) b` }, false],
    ['the last reference is gone', URL_, { currentText: 'a b' }, true],
  ])('%s', async (_name, url, options, deleted) => {
    await stored();
    expect(await deleteAttachmentIfUnused(url, options)).toBe(deleted);
    expect(rowCount()).toBe(deleted ? 0 : 1);
    expect(files()).toEqual(deleted ? [] : [`attachments/2024-05/${ID}.json`, `attachments/2024-05/${ID}.orig.png`, `attachments/2024-05/${ID}.png`]);
  });

  test('another memo that still shows the image keeps it; the edited memo itself does not count', async () => {
    const f = await folder('f');
    const edited = await item(f, { content: `![x](${URL_})` });
    const other = await item(f, { content: 'nothing' });
    await stored(edited);
    sql.database().prepare('UPDATE project_items SET content = ? WHERE id = ?').run(`see ![y](${URL_})`, other);
    expect(await deleteAttachmentIfUnused(URL_, { excludeItemId: edited, currentText: '' })).toBe(false);
    sql.database().prepare('UPDATE project_items SET content = ? WHERE id = ?').run('gone', other);
    expect(await deleteAttachmentIfUnused(URL_, { excludeItemId: edited, currentText: '' })).toBe(true);
    expect(rowCount()).toBe(0);
  });

  test('files already missing still count as deleted, and the row goes', async () => {
    await stored();
    vault().delete(`attachments/2024-05/${ID}.orig.png`);
    expect(await deleteAttachmentIfUnused(URL_, {})).toBe(true);
    expect(rowCount()).toBe(0);
    expect(files()).toEqual([]);
  });
});

describe('descriptions', () => {
  test('stored on the row and in the metadata file; blank ones are not answered', async () => {
    await stored();
    expect(await getAttachmentDescriptions([URL_])).toEqual(new Map());
    await setAttachmentDescription(ID, '  ');
    expect(await getAttachmentDescriptions([URL_, URL_])).toEqual(new Map());
    await setAttachmentDescription(ID, '파란 하늘 사진');
    expect(await getAttachmentDescriptions([URL_, '/attachments/2024-05/ffffffffffffffff.png'])).toEqual(new Map([[URL_, '파란 하늘 사진']]));
    expect(JSON.parse(vault().text(`attachments/2024-05/${ID}.json`)!)).toMatchObject({ description: '파란 하늘 사진' });
    expect(await getAttachmentDescriptions([])).toEqual(new Map());
  });

  test('images in text for the AI: stored descriptions are loaded once, unknown images drop out', async () => {
    await stored();
    await setAttachmentDescription(ID, '고양이 사진');
    const other = '/attachments/2024-05/ffffffffffffffff.png';
    const memo = `앞 ![a](${URL_}) 중간 ![b](${other}) [이미지 업로드 중… abc123] 끝`;
    expect(imageDescriptionsText(memo)).toBe('');
    expect(await replaceImagesWithDescriptions(memo)).toBe('앞  (이미지: 고양이 사진)  중간     끝');
    expect(imageDescriptionsText(`${memo} ![again](${URL_})`)).toBe('고양이 사진');
    expect(await replaceImagesWithDescriptions('글만 [이미지 업로드 중… x]')).toBe('글만  ');
  });
});

describe('attachImageFile refusals, before anything is stored', () => {
  test.each([
    ['a BMP', new File([new Uint8Array(10)], 'a.bmp', { type: 'image/bmp' }), '지원하지 않는 이미지 형식입니다: image/bmp'],
    ['a file of no type', new File([new Uint8Array(10)], 'a', { type: '' }), '지원하지 않는 이미지 형식입니다: 알 수 없음'],
    ['a file over 50 MB', new File([new Uint8Array(MAX_ATTACHMENT_BYTES + 1)], 'big.png', { type: 'image/png' }), '이미지가 너무 큽니다 (최대 50MB)'],
  ])('%s', async (_name, file, message) => {
    await expect(attachImageFile(file, file.name, null)).rejects.toThrow(message);
    expect(rowCount()).toBe(0);
    expect(files()).toEqual([]);
  });
});

test.each([
  ['shot [1].png', 'shot  1 .png'],
  ['a\\b\nc\r', 'a b c'],
  ['', 'image'],
  [' [ ] ', 'image'],
])('alt text of %j', (name, alt) => {
  expect(attachmentAlt(name)).toBe(alt);
});

test('month folder is the local year and month', () => {
  expect(monthFolder(new Date(2025, 0, 31, 23, 59))).toBe('2025-01');
});
