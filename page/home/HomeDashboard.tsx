// The home dashboard: the month calendar and the favourites on the left, the
// open to-dos on the right. Both lists are asked for on mount and again after
// every "data-changed"; a failed query leaves its list as it was.
import { House, ListTodo, Star } from 'lucide-react';
import { useEffect, useState, type ReactNode } from 'react';
import { getFavoriteItems, getOpenTodos, type FavoriteItem, type OpenTodo } from '../data/dataApi';
import { EmojiText } from '../shell/emoji/EmojiText';
import { subscribeDataChanged } from '../vault/dataChanged';
import { monthDayLabel, todayYmd } from './calendar';
import { MonthCalendar } from './MonthCalendar';
import './HomeDashboard.css';

const OPEN_TODO_LIMIT = 100;

export interface HomeDashboardProps {
  onOpenItem(folderId: number, itemId: number): void;
}

interface HomeListProps<T> {
  sectionClass: string;
  listClass: string;
  title: ReactNode;
  /** Null until the first answer: nothing is shown before it. */
  items: T[] | null;
  emptyText: string;
  renderItem(item: T): ReactNode;
}

function HomeList<T>({ sectionClass, listClass, title, items, emptyText, renderItem }: HomeListProps<T>) {
  return (
    <section className={sectionClass}>
      <h3 className="home-section-title">{title}</h3>
      {items && <div className={listClass}>{items.length === 0 ? <p className="home-empty">{emptyText}</p> : items.map(renderItem)}</div>}
    </section>
  );
}

const labelOf = (item: { first_item: string; title: string }) => item.first_item || item.title || '(제목 없음)';

export function HomeDashboard({ onOpenItem }: HomeDashboardProps) {
  const [favorites, setFavorites] = useState<FavoriteItem[] | null>(null);
  const [todos, setTodos] = useState<OpenTodo[] | null>(null);

  useEffect(() => {
    let live = true;
    const load = () => {
      getFavoriteItems().then((list) => live && setFavorites(list), () => undefined);
      getOpenTodos(OPEN_TODO_LIMIT).then((list) => live && setTodos(list), () => undefined);
    };
    load();
    const stop = subscribeDataChanged(load);
    return () => {
      live = false;
      stop();
    };
  }, []);

  const today = todayYmd();

  return (
    <div className="home-dashboard">
      <div className="home-content">
        <h2 className="home-heading">
          <House size={18} />홈
        </h2>
        <div className="home-columns">
          <div className="home-left">
            <MonthCalendar />
            <HomeList
              sectionClass="home-fav-section"
              listClass="home-fav-list"
              title={<><Star size={15} />즐겨찾기</>}
              items={favorites}
              emptyText="카드의 별 아이콘을 눌러 즐겨찾기에 추가하세요."
              renderItem={(item) => (
                <button key={item.id} type="button" className="home-row" onClick={() => onOpenItem(item.project_id, item.id)}>
                  <span className="home-row-label">{labelOf(item)}</span>
                  {item.snippet && <span className="home-row-snippet">{item.snippet}</span>}
                  <span className="home-row-folder">
                    <EmojiText text={item.project_name} />
                  </span>
                </button>
              )}
            />
          </div>
          <HomeList
            sectionClass="home-todos-section"
            listClass="home-todo-list"
            title={<><ListTodo size={15} />남은 할일</>}
            items={todos}
            emptyText="남은 할일이 없습니다."
            renderItem={(todo) => (
              <button key={todo.id} type="button" className="home-row home-todo" onClick={() => onOpenItem(todo.project_id, todo.id)}>
                <span className="home-todo-path">[{todo.project_path || todo.project_name}]</span>
                {todo.checklist_items.length > 0 ? (
                  <span className="home-todo-entries">
                    {todo.checklist_items.map((entry, index) => (
                      <span key={index} className={`home-todo-entry${entry.checked ? ' checked' : ''}`}>
                        <span className="home-todo-box">{entry.checked ? '✓' : ''}</span>
                        {entry.text}
                      </span>
                    ))}
                  </span>
                ) : (
                  <span className="home-row-label">{labelOf(todo)}</span>
                )}
                {todo.due_date && (
                  <span className={`home-todo-due${todo.due_date < today ? ' overdue' : ''}`}>~{monthDayLabel(todo.due_date)}</span>
                )}
              </button>
            )}
          />
        </div>
      </div>
    </div>
  );
}
