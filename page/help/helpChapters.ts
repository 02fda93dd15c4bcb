// The user manual: nine Korean markdown chapters compiled into the page, in
// menu order. The screen inspector names the first seven by their `id`.
import start from './chapters/01-start.md?raw';
import board from './chapters/02-board.md?raw';
import writing from './chapters/03-writing.md?raw';
import search from './chapters/04-search.md?raw';
import liveSearch from './chapters/05-live-search.md?raw';
import aiChat from './chapters/06-ai-chat.md?raw';
import aiSettings from './chapters/07-ai-settings.md?raw';
import sync from './chapters/08-sync.md?raw';
import shortcuts from './chapters/09-shortcuts.md?raw';

export interface HelpChapter {
  id: string;
  title: string;
  text: string;
}

export const HELP_CHAPTERS: readonly HelpChapter[] = [
  { id: '01-시작하기', title: '시작하기', text: start },
  { id: '02-보드와카드', title: '보드와 카드', text: board },
  { id: '03-메모작성', title: '메모 작성', text: writing },
  { id: '04-검색', title: '검색', text: search },
  { id: '05-실시간검색모드', title: '실시간 검색', text: liveSearch },
  { id: '06-AI채팅', title: 'AI 채팅', text: aiChat },
  { id: '07-AI설정', title: 'AI·검색 설정', text: aiSettings },
  { id: '08-데이터동기화', title: '데이터 동기화', text: sync },
  { id: '09-단축키', title: '단축키', text: shortcuts },
];
