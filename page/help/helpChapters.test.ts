// @vitest-environment jsdom
import { expect, test } from 'vitest';
import { renderMarkdown } from '../editor/renderMarkdown';
import { HELP_CHAPTERS } from './helpChapters';

const OUTLINE: [string, string, string[]][] = [
  ['시작하기', '시작하기', ['홈 화면', '폴더 만들기', '데이터 저장 위치', '기능 요청']],
  ['보드와 카드', '보드와 카드', ['카드 만들기', '카드 다루기', 'AI로 할일 만들기', '이어서 보기', '확대/축소']],
  [
    '메모 작성',
    '메모 작성',
    [
      '전체 화면 모드 (목록 보기)',
      '지원 서식',
      '링크',
      '이미지 첨부',
      '음성 메모',
      '음성 입력 (커서 위치 받아쓰기)',
      'AI 제목 생성',
      '자동 저장',
      '내용 복사·이미지 저장·인쇄',
      '선택 텍스트 우클릭 메뉴',
    ],
  ],
  ['검색', '검색', ['전역 검색', 'AI 검색 (Enter)', '날짜로 검색']],
  ['실시간 검색', '실시간 검색', ['사용법', '단어 추출 감도', 'AI 정리', '이미지도 검색 대상']],
  ['AI 채팅', 'AI 채팅', ['무엇을 할 수 있나', '동작 원칙']],
  [
    'AI·검색 설정',
    'AI·검색 설정',
    ['Brave Search 설정 그룹', '요약/검색/수정 그룹', 'AI 채팅 그룹', '음성 그룹 — 음성 인식 (STT)', '요약지침 서브탭', '서버 설정 탭', '개인정보 참고'],
  ],
  ['데이터 동기화', '기기 간 동기화', ['시작하기', '꼭 알아둘 것', '상태 확인']],
  ['단축키', '단축키', ['전역', '편집 중', '보드', '업데이트와 변경 이력']],
];

test.each(OUTLINE.map((row, index) => [index + 1, ...row] as const))(
  'chapter %i: menu %j, heading %j, its sections in order',
  (number, title, heading, sections) => {
    const chapter = HELP_CHAPTERS[number - 1];
    expect(chapter.title).toBe(title);
    expect(chapter.text.match(/^# (.+)$/m)?.[1]).toBe(heading);
    expect([...chapter.text.matchAll(/^## (.+)$/gm)].map((match) => match[1])).toEqual(sections);
  },
);

test('the first chapter names the product first; the screen areas find the first seven by id', () => {
  expect(HELP_CHAPTERS[0].text.split('\n').find((line) => line && !line.startsWith('#'))).toMatch(/^Nilk Note는/);
  expect(HELP_CHAPTERS.slice(0, 7).map((chapter) => chapter.id)).toEqual([
    '01-시작하기',
    '02-보드와카드',
    '03-메모작성',
    '04-검색',
    '05-실시간검색모드',
    '06-AI채팅',
    '07-AI설정',
  ]);
});

test('the shortcut chapter renders its three tables', () => {
  const html = renderMarkdown(HELP_CHAPTERS[8].text);
  expect(html.match(/<table>/g)).toHaveLength(3);
  expect(html).toContain('<td>F1</td>');
});
