import { describe, expect, test } from 'vitest';
import {
  attachmentIdOfPath,
  attachmentMetaPath,
  folderUidOfItemPath,
  isSyncConflictName,
  itemFileName,
  itemUidOfPath,
  sanitizeFileName,
  uidFromName,
  vaultFileClass,
} from './names';
import { newUid, UID_PATTERN } from './uid';

const U = '0123456789abcdef';

describe('sanitizeFileName', () => {
  test.each([
    ['회의 메모: 3/4분기', '회의-메모-3-4분기'],
    ['  ...hello.  ', 'hello'],
    ['a - b', 'a---b'],
    ['tab\there\nand line', 'tab-here-and-line'],
    ['\u00a0\ufeffpadded\u00a0', 'padded'],
    ['...', 'untitled'],
    ['', 'untitled'],
    ['/\\:*?"<>|', 'untitled'],
    [`${'x'.repeat(49)} y`, 'x'.repeat(49)],
    ['가'.repeat(60), '가'.repeat(50)],
    ['😀'.repeat(55), '😀'.repeat(50)],
    ["keep_'#&\u007f", "keep_'#&\u007f"],
    ['-.-name-.-', 'name'],
  ])('%j → %j', (title, name) => {
    expect(sanitizeFileName(title)).toBe(name);
  });

  test('an empty title names the file "untitled" with its uid', () => {
    expect(itemFileName('', U)).toBe(`untitled.${U}.md`);
  });
});

describe('uids in names and paths', () => {
  test('new uids are 16 lowercase hex characters and differ', () => {
    const uids = new Set(Array.from({ length: 50 }, newUid));
    expect(uids.size).toBe(50);
    for (const uid of uids) expect(uid).toMatch(UID_PATTERN);
  });

  test.each([
    [`Work.${U}`, U],
    [`a.b.${U}`, U],
    [U, null],
    [`Work.${U.toUpperCase()}`, null],
    [`Work.${U}0`, null],
    [`Work.${U.slice(1)}`, null],
  ])('uidFromName(%j) = %j', (name, uid) => {
    expect(uidFromName(name)).toBe(uid);
  });

  test.each([
    [`notes/Work.${U}/plan.aaaaaaaaaaaaaaaa.md`, U],
    [`notes/A.bbbbbbbbbbbbbbbb/Work.${U}/x.md`, U],
    ['notes/a.md', null],
    ['notes/NoUid/a.md', null],
  ])('folderUidOfItemPath(%j) = %j', (rel, uid) => {
    expect(folderUidOfItemPath(rel)).toBe(uid);
  });

  test.each([
    [`notes/Work.bbbbbbbbbbbbbbbb/${itemFileName('회의: 계획', U)}`, U],
    [`notes/Work.bbbbbbbbbbbbbbbb/plan.md`, null],
    [`.corviknote/cards/${U}.json`, null],
  ])('itemUidOfPath(%j) = %j', (rel, uid) => {
    expect(itemUidOfPath(rel)).toBe(uid);
  });
});

describe('path classes', () => {
  test.each([
    ['notes/_folder.md', 'folder'],
    [`notes/Work.${U}/_folder.md`, 'folder'],
    ['notes/a.md', 'item'],
    [`notes/Work.${U}/x.${U}.md`, 'item'],
    ['notes/x.txt', 'other'],
    [`notes/Work.${U}`, 'other'],
    [`.corviknote/tombstones/${U}.json`, 'tombstone'],
    [`.corviknote/cards/${U}.json`, 'cards'],
    [`.corviknote/summaries/${U}.json`, 'other'],
    [`attachments/2026-07/${U}.json`, 'attachment-meta'],
    [`attachments/2026-07/${U}.png`, 'other'],
    ['README.md', 'other'],
  ])('%s is %s', (rel, cls) => {
    expect(vaultFileClass(rel)).toBe(cls);
  });

  test.each([
    [`notes/Work.${U}/plan.sync-conflict-20260701-x.md`, true],
    [`notes/Work.${U}/plan (conflicted copy).md`, true],
    [`notes/Work.${U}/plan (Kim's Conflicted Copy).md`, true],
    [`notes/Work.${U}/conflicted.md`, false],
  ])('%s is a sync-conflict copy: %s', (rel, conflict) => {
    expect(isSyncConflictName(rel)).toBe(conflict);
  });

  test.each([
    [`attachments/2026-07/${U}.png`, `attachments/2026-07/${U}.json`],
    [`attachments/2026-07/${U}.jpeg`, `attachments/2026-07/${U}.json`],
    [`other/2026-07/${U}.png`, null],
    [`attachments/2026-07/${U}`, null],
  ])('the metadata of %s lies at %s', (display, meta) => {
    expect(attachmentMetaPath(display)).toBe(meta);
  });

  // The native store's grammar, as its own tests state it.
  test.each([
    [`attachments/2026-07/${U}.png`, U],
    [`attachments/0000-99/${U}.orig.webp`, U],
    [`attachments/2026-07/${U}.svg`, U],
    ['../../../../etc/passwd', null],
    [`attachments/../2026-07/${U}.png`, null],
    [`attachments/2026-07/../${U}.png`, null],
    [`2026-07/${U}.png`, null],
    [`attachments/x/2026-07/${U}.png`, null],
    [`attachments/2026-7/${U}.png`, null],
    [`attachments/2026-007/${U}.png`, null],
    [`attachments/2026-07/${U.toUpperCase()}.png`, null],
    [`attachments/2026-07/${U}.PNG`, null],
    [`attachments/2026-07/${U}.tiff`, null],
    [`attachments/2026-07/${U}.orig`, null],
    [`attachments/2026-07/${U}.orig.orig.png`, null],
    [`attachments/2026-07/${U}.png.json`, null],
    [`attachments/2026-07/${U}`, null],
    [`attachments/２０２６-07/${U}.png`, null],
  ])('the attachment path %s names the id %s', (rel, id) => {
    expect(attachmentIdOfPath(rel)).toBe(id);
  });
});
