// Folders and memos written straight into the program's database file (the
// program must have created and migrated it), for end-to-end tests and
// benchmarks of bulk vault work. Memos are Korean and English, a few
// paragraphs long, with a list and a link, as people write them.
import BetterSqlite3 from 'better-sqlite3';

const KO = [
  '오늘 회의에서 다음 분기 일정과 예산을 다시 검토했다. 디자인 팀은 시안을 두 가지로 좁혔고, 개발 팀은 배포 주기를 2주로 줄이자고 제안했다.',
  '읽은 책에서 기억할 문장: 좋은 습관은 작게 시작해서 꾸준히 이어 가는 것이 전부다. 아침마다 십 분씩 정리하는 시간을 갖기로 했다.',
  '여행 준비물 점검 — 여권, 충전기, 우산, 상비약. 숙소 체크인은 오후 세 시, 공항 버스는 한 시간 간격으로 있다.',
];
const EN = [
  'Notes from the planning call: the release slips by a week, QA needs the new build by Thursday, and the migration guide still lacks examples for the CLI.',
  'Reading list for the month, with a short note on each: why the first chapter matters, what to skip, and which exercises are worth doing twice.',
  'Groceries and errands: pick up the parcel, renew the library card, book the dentist, and compare two offers for the flat insurance before Friday.',
];

/** Memo `i`: Korean for even numbers, English for odd ones. */
export function memoText(i: number): { title: string; content: string } {
  const korean = i % 2 === 0;
  const pool = korean ? KO : EN;
  const paragraphs = Array.from({ length: 2 + (i % 4) }, (_, p) => pool[(i + p) % pool.length]!);
  const list = korean ? `- 할 일 ${i}\n- 확인 필요\n- [링크](https://example.com/${i})` : `- task ${i}\n- follow up\n- [link](https://example.com/${i})`;
  return {
    title: korean ? `메모 ${i} 회의 정리` : `Memo ${i}: planning notes`,
    content: `${paragraphs.join('\n\n')}\n\n${list}\n`,
  };
}

/** A uid of 16 hex digits made of a two-digit tag and a number, so that tests can tell their rows apart. */
export const taggedUid = (n: number, tag: number) => (tag * 0x100000000 + n).toString(16).padStart(16, '0').slice(-16);

/** A memo's own fields; its kind is "memo" and its times are made from its number when they are absent. */
export interface MemoFields {
  title: string;
  content: string;
  kind?: 'memo' | 'todo';
  updated_at?: string;
}

/**
 * Folder uids use tag 0xf0, memo uids tag 0xa0; memo `i` goes into folder
 * `i % folders`, with the text that `memo` gives (`memoText` by default).
 */
export function fillMemoDatabase(dbPath: string, memos: number, folders = 20, memo: (i: number) => MemoFields = memoText): void {
  const db = new BetterSqlite3(dbPath);
  db.pragma('busy_timeout = 5000');
  const folder = db.prepare('INSERT INTO projects (uid, name, sort_order, created_at, updated_at) VALUES (?, ?, ?, ?, ?)');
  const item = db.prepare(
    `INSERT INTO project_items (uid, project_id, kind, title, content, pos_x, pos_y, sort_order, created_at, updated_at, content_updated_at)
     VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)`,
  );
  db.transaction(() => {
    const ids: number[] = [];
    for (let f = 0; f < folders; f++) {
      const time = '2026-01-01T09:00:00.000000';
      ids.push(Number(folder.run(taggedUid(f, 0xf0), f % 2 ? `Project ${f}` : `프로젝트 ${f}`, f, time, time).lastInsertRowid));
    }
    for (let i = 0; i < memos; i++) {
      const { title, content, kind = 'memo', updated_at } = memo(i);
      const time = updated_at ?? `2026-02-01T10:${String(Math.floor(i / 60) % 60).padStart(2, '0')}:${String(i % 60).padStart(2, '0')}.000000`;
      item.run(taggedUid(i, 0xa0), ids[i % folders], kind, title, content, 20 + (i % 30) * 80, 20 + Math.floor(i / 30) * 60, i, time, time, time);
    }
  })();
  db.close();
}
