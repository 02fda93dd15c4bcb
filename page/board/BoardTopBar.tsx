// The board's top bar: the count of hidden cards (opening their panel), new
// memo and to-do, arranging by date or title and back to the user's places,
// deleting the selection, the switch between the canvas and the list mode
// (with the list's sort buttons), and the zoom buttons.
import { Minus, Plus } from 'lucide-react';
import type { Ref } from 'react';
import type { CardKind } from './boardProps';
import type { SortKey } from './cardOrder';
import { stepZoom } from './geometry';

export type ArrangeKey = 'date' | 'title';

const SORT_BUTTONS: readonly { key: SortKey; label: string; title: string }[] = [
  { key: 'created', label: '생성일', title: '생성일 최신순으로 정렬' },
  { key: 'updated', label: '수정일', title: '수정일 최신순으로 정렬' },
  { key: 'title', label: '제목', title: '제목 가나다순으로 정렬' },
];

export interface BoardTopBarProps {
  barRef: Ref<HTMLDivElement>;
  hiddenCount: number;
  selectedCount: number;
  zoom: number;
  /** Whether the next arrangement by each key runs ascending. */
  nextAscending: Record<ArrangeKey, boolean>;
  onToggleHidden(): void;
  onCreate(kind: CardKind): void;
  onVoiceMemo(): void;
  onArrange(key: ArrangeKey): void;
  onRestoreUserPositions(): void;
  onDeleteSelected(): void;
  onZoom(next: number): void;
  /** The list mode is shown; `canList` tells whether there is any card to list. */
  listMode: boolean;
  canList: boolean;
  sortKey: SortKey;
  onSort(key: SortKey): void;
  onEnterList(): void;
  onLeaveList(): void;
}

export function BoardTopBar(props: BoardTopBarProps) {
  const { zoom, nextAscending } = props;
  return (
    <div className="board-topbar" ref={props.barRef}>
      {props.hiddenCount > 0 && (
        <button type="button" className="board-hidden-toggle board-hidden-btn" title="숨긴 완료 목록 보기" onClick={props.onToggleHidden}>
          완료 {props.hiddenCount}
        </button>
      )}
      <button type="button" className="task-add-kind-btn memo" title="새 메모 카드 추가" onClick={() => props.onCreate('memo')}>
        메모
      </button>
      <button type="button" className="task-add-kind-btn todo" title="새 할 일 카드 추가" onClick={() => props.onCreate('todo')}>
        할 일
      </button>
      <button
        type="button"
        className="task-add-kind-btn voice board-voice-btn"
        title="음성 메모 — 말한 내용이 새 메모 카드에 실시간으로 저장됩니다 (설정 > AI 설정의 OpenAI 키 필요)"
        onClick={props.onVoiceMemo}
      >
        음성
      </button>
      <span className="board-topbar-sep" />
      <button
        type="button"
        title={nextAscending.date ? '생성일 오름차순(오래된 먼저)으로 정렬' : '생성일 내림차순(최신 먼저)으로 정렬'}
        onClick={() => props.onArrange('date')}
      >
        날짜
      </button>
      <button type="button" title={nextAscending.title ? '제목 가나다순으로 정렬' : '제목 역순(하→가)으로 정렬'} onClick={() => props.onArrange('title')}>
        제목
      </button>
      <button type="button" title="사용자가 배치한 위치로 복원" onClick={props.onRestoreUserPositions}>
        사용자
      </button>
      {props.selectedCount > 0 && (
        <button type="button" className="board-delete-selected" title="선택한 카드 삭제" onClick={props.onDeleteSelected}>
          삭제 {props.selectedCount}
        </button>
      )}
      <span className="board-topbar-sep" />
      {props.listMode ? (
        <>
          <button type="button" title="카드 보기 — 자유 배치 보드로 돌아갑니다" onClick={props.onLeaveList}>
            카드
          </button>
          {SORT_BUTTONS.map(({ key, label, title }) => (
            <button
              key={key}
              type="button"
              className={props.sortKey === key ? 'board-sort active' : 'board-sort'}
              title={title}
              onClick={() => props.onSort(key)}
            >
              {label}
            </button>
          ))}
        </>
      ) : (
        <button type="button" title="목록 보기 — 왼쪽 카드 목록과 함께 전체 화면으로 봅니다" disabled={!props.canList} onClick={props.onEnterList}>
          목록
        </button>
      )}
      <span className="board-zoom board-zoom-controls">
        <button type="button" title="축소" onClick={() => props.onZoom(stepZoom(zoom, -1))}>
          <Minus size={14} />
        </button>
        <button
          type="button"
          className="board-zoom-label"
          title="100%로 재설정"
          aria-label={`${Math.round(zoom * 100)}% — 100%로 재설정`}
          onClick={() => props.onZoom(1)}
        >
          {Math.round(zoom * 100)}%
        </button>
        <button type="button" title="확대" onClick={() => props.onZoom(stepZoom(zoom, 1))}>
          <Plus size={14} />
        </button>
      </span>
    </div>
  );
}
