// The month calendar of the home dashboard: six weeks from the Sunday on or
// before the 1st, today's circle, and the public holidays of every year the
// grid touches. Holiday names are drawn as text only.
import { ChevronLeft, ChevronRight } from 'lucide-react';
import { useEffect, useMemo, useState } from 'react';
import { monthGrid, shiftMonth, todayYmd, yearsOfDates, type CalendarCell } from './calendar';
import { getHolidays } from './holidays';

const WEEKDAYS = ['일', '월', '화', '수', '목', '금', '토'];

export interface MonthCalendarProps {
  onSelectDate?(date: string): void;
}

function thisMonth(): { year: number; month: number } {
  const now = new Date();
  return { year: now.getFullYear(), month: now.getMonth() + 1 };
}

/** What a screen reader says for a day: the date in words, its holidays, and whether it is today. */
function dayName(cell: CalendarCell, holidays: string | undefined, today: boolean): string {
  const [year, month] = cell.date.split('-').map(Number);
  return `${year}년 ${month}월 ${cell.day}일${holidays ? ` ${holidays}` : ''}${today ? ' (오늘)' : ''}`;
}

function cellClass(cell: CalendarCell, holiday: boolean, today: boolean): string {
  const classes = ['home-cal-cell'];
  if (!cell.inMonth) classes.push('outside');
  if (holiday) classes.push('holiday');
  else if (cell.weekday === 0) classes.push('sunday');
  else if (cell.weekday === 6) classes.push('saturday');
  if (today) classes.push('today');
  return classes.join(' ');
}

export function MonthCalendar({ onSelectDate }: MonthCalendarProps) {
  const [shown, setShown] = useState(thisMonth);
  const [holidays, setHolidays] = useState<ReadonlyMap<string, string>>(new Map());
  const cells = useMemo(() => monthGrid(shown.year, shown.month), [shown]);
  const today = todayYmd();

  useEffect(() => {
    let current = true;
    Promise.all(yearsOfDates(cells).map(getHolidays)).then(
      (maps) => {
        // An answer for a grid that has been replaced meanwhile is dropped.
        if (current) setHolidays(new Map(maps.flatMap((map) => [...map])));
      },
      // Without the database the calendar shows no holidays.
      () => undefined,
    );
    return () => {
      current = false;
    };
  }, [cells]);

  return (
    <section className="home-calendar">
      <div className="home-cal-head">
        <button type="button" className="home-cal-nav" title="이전 달" onClick={() => setShown((at) => shiftMonth(at.year, at.month, -1))}>
          <ChevronLeft size={16} />
        </button>
        <span className="home-cal-title">{`${shown.year}년 ${shown.month}월`}</span>
        <button type="button" className="home-cal-nav" title="다음 달" onClick={() => setShown((at) => shiftMonth(at.year, at.month, 1))}>
          <ChevronRight size={16} />
        </button>
        <button type="button" className="home-cal-today" onClick={() => setShown(thisMonth())}>
          오늘
        </button>
      </div>
      <div className="home-cal-grid">
        {WEEKDAYS.map((label, index) => (
          <div key={label} className={`home-cal-weekday${index === 0 ? ' sunday' : index === 6 ? ' saturday' : ''}`}>
            {label}
          </div>
        ))}
        {cells.map((cell) => {
          const names = holidays.get(cell.date);
          return (
            <button
              key={cell.date}
              type="button"
              className={cellClass(cell, names !== undefined, cell.date === today)}
              data-date={cell.date}
              title={names ? `${cell.date} ${names}` : cell.date}
              aria-label={dayName(cell, names, cell.date === today)}
              onClick={() => onSelectDate?.(cell.date)}
            >
              <span className="home-cal-day">{cell.day}</span>
              {names && <span className="home-cal-holiday">{names}</span>}
            </button>
          );
        })}
      </div>
    </section>
  );
}
