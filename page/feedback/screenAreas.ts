// The screen areas the inspector can name, matched by the style classes (and
// for the header buttons the tooltips) that the screens draw. More specific
// entries come before the general ones they refine.

export interface ScreenArea {
  classes: readonly string[];
  /** When present, the element's tooltip must be exactly this. */
  title?: string;
  name: string;
  /** The help chapter that describes the area, or null. */
  manual: string | null;
}

export interface ElementDescription {
  classes: readonly string[];
  title: string;
}

const area = (name: string, classes: string, manual: string | null, title?: string): ScreenArea => ({
  classes: classes.split(' '),
  ...(title === undefined ? {} : { title }),
  name,
  manual,
});

const START = '01-시작하기';
const BOARD = '02-보드와카드';
const WRITING = '03-메모작성';
const SEARCH = '04-검색';
const LIVE = '05-실시간검색모드';
const CHAT = '06-AI채팅';
const SETTINGS = '07-AI설정';

export const SCREEN_AREAS: readonly ScreenArea[] = [
  area('폴더 우클릭 메뉴', 'board-card-menu folder-context-menu', START),
  area('카드 연결 메뉴', 'board-card-menu board-link-menu', BOARD),
  area('선택 카드 메뉴', 'board-card-menu board-selection-menu', BOARD),
  area('정리 메뉴', 'board-card-menu board-organize-menu', BOARD),
  area('카드 메뉴', 'board-card-menu', BOARD),
  area('기능 요청 버튼', 'task-header-settings', START, '기능 추가·수정 요청하기'),
  area('도움말 버튼', 'task-header-settings', START, '도움말 (F1)'),
  area('설정 버튼', 'task-header-settings', START, '설정'),
  area('전체 화면 편집 창', 'board-card-editor fullscreen', WRITING),
  area('카드 편집 창', 'board-card-editor', WRITING),
  area('할 일 카드', 'board-card todo', BOARD),
  area('메모 카드', 'board-card memo', BOARD),
  area('다른 폴더 연결 카드', 'board-card external', BOARD),
  area('카드', 'board-card', BOARD),
  area('메모 추가 버튼', 'task-add-kind-btn memo', BOARD),
  area('할 일 추가 버튼', 'task-add-kind-btn todo', BOARD),
  area('음성 메모 버튼', 'task-add-kind-btn voice', WRITING),
  area('카드 추가 버튼', 'task-add-kind-btn', BOARD),
  area('앱 타이틀 (홈 이동)', 'memo-view-title', START),
  area('상단 검색바', 'task-global-search', SEARCH),
  area('검색 결과 패널', 'task-search-panel', SEARCH),
  area('상단 헤더', 'memo-view-header', START),
  area('검색 모달 (Ctrl+F)', 'global-search-modal', SEARCH),
  area('새 폴더 입력줄', 'task-project-add', START),
  area('폴더 행', 'task-project-row', START),
  area('폴더 목록', 'task-project-list', START),
  area('왼쪽 사이드바', 'task-sidebar', START),
  area('캘린더', 'home-calendar', START),
  area('즐겨찾기 목록', 'home-fav-list', START),
  area('남은 할일 섹션', 'home-todos-section', START),
  area('홈 대시보드', 'home-dashboard', START),
  area('설정 탭 목록', 'task-settings-menu', SETTINGS),
  area('설정 페이지', 'task-settings-page', SETTINGS),
  area('폴더 제목', 'task-project-title', START),
  area('폴더 제목줄', 'task-main-header', START),
  area('보드 상단 툴바', 'board-topbar', BOARD),
  area('완료 카드 버튼', 'board-hidden-btn', BOARD),
  area('숨긴 완료 목록', 'board-hidden-panel', BOARD),
  area('미니맵', 'board-minimap', BOARD),
  area('줌 컨트롤', 'board-zoom-controls', BOARD),
  area('연결점', 'board-port', BOARD),
  area('왼쪽 파일 목록', 'board-file-list', WRITING),
  area('실시간 검색 패널', 'stack-search-panel', LIVE),
  area('캔버스', 'board-canvas', BOARD),
  area('보드', 'board-wrap', BOARD),
  area('AI 채팅 버튼', 'task-chat-fab', CHAT),
  area('이전 대화 목록', 'task-chat-convos', CHAT),
  area('AI 채팅', 'task-chat-panel', CHAT),
  area('음성 메모 창', 'voice-memo-modal', WRITING),
  area('폴더 연결 모달', 'cross-link-modal', BOARD),
  area('할일 생성 미리보기', 'todo-gen-modal', BOARD),
  area('검색 카드 상세보기', 'meeting-detail-modal', LIVE),
  area('본문 영역', 'task-main', null),
];

/** The first area whose classes the element all carries and whose tooltip, when it names one, is the element's. */
export function matchScreenArea(element: ElementDescription, table: readonly ScreenArea[] = SCREEN_AREAS): ScreenArea | null {
  return (
    table.find(
      (entry) => entry.classes.every((name) => element.classes.includes(name)) && (entry.title === undefined || entry.title === element.title),
    ) ?? null
  );
}

/**
 * The label of a chain of elements (innermost first): the matched names from
 * the outermost in, a name repeated right after itself kept once, and the
 * index of the innermost matched element. Null when nothing matches.
 */
export function screenAreaPath(
  chain: readonly ElementDescription[],
  table: readonly ScreenArea[] = SCREEN_AREAS,
): { label: string; deepestIndex: number } | null {
  const names: string[] = [];
  let deepestIndex = -1;
  for (let index = chain.length - 1; index >= 0; index -= 1) {
    const match = matchScreenArea(chain[index], table);
    if (!match) continue;
    if (names[names.length - 1] !== match.name) names.push(match.name);
    deepestIndex = index;
  }
  return deepestIndex < 0 ? null : { label: names.join(' › '), deepestIndex };
}

export function screenTag(label: string): string {
  return `[화면: ${label}] `;
}
