// A date field that hands on only whole dates. The engine's date input takes
// a year of up to six digits unless it has a maximum; with one, typed digits
// fill a four-digit year, then the month and the day. While the user types,
// the field holds the partial date itself (a controlled input would be reset
// to its value at every key), and each key that happens to form a valid date
// ("3" on the way to "30") is not a choice yet: a typed date is taken when the
// user leaves the field or presses Enter, a date picked from the calendar at
// once. A field with every part empty hands on ""; a date left half typed goes
// back to the date taken before, with the reason told through `onRejected`.
import { useEffect, useLayoutEffect, useRef, type InputHTMLAttributes, type KeyboardEvent } from 'react';
import { isCalendarDate, LAST_CALENDAR_DATE } from '../text/calendarDate';

export const DATE_NOT_TAKEN = '날짜를 연·월·일까지 모두 입력해야 바뀝니다 — 이전 날짜로 되돌렸습니다';

export interface DateFieldProps
  extends Omit<InputHTMLAttributes<HTMLInputElement>, 'type' | 'value' | 'defaultValue' | 'onChange' | 'onKeyDown'> {
  /** "YYYY-MM-DD", or "" for none. */
  value: string;
  /** A whole date the user chose (typed again unchanged, too), or "" when the user emptied the field. */
  onChange(date: string): void;
  /** Why a typed date was not taken. */
  onRejected?(reason: string): void;
}

/** Keys that edit a part of the field, as typing does (Alt+ArrowDown opens the calendar instead). */
function editsPart(event: KeyboardEvent<HTMLInputElement>): boolean {
  if (event.ctrlKey || event.metaKey || event.altKey) return false;
  return /^\d$/.test(event.key) || ['Backspace', 'Delete', 'ArrowUp', 'ArrowDown'].includes(event.key);
}

export function DateField({ value, onChange, onRejected, onBlur, onPointerDown, ...rest }: DateFieldProps) {
  const input = useRef<HTMLInputElement>(null);
  // The last date taken: what a date left half typed goes back to.
  const taken = useRef(value);
  // Keys have changed the field since the last date was taken.
  const typing = useRef(false);

  // A new value from outside shows unless the user is typing in the field.
  useEffect(() => {
    const field = input.current;
    if (!field || value === taken.current) return;
    taken.current = value;
    if (document.activeElement !== field || !typing.current) {
      field.value = value;
      typing.current = false;
    }
  }, [value]);

  /** Takes what the field holds: a whole date or an empty field, else the date taken before comes back. */
  const take = (field: HTMLInputElement) => {
    const typed = typing.current;
    typing.current = false;
    if (field.validity.badInput || (field.value !== '' && !isCalendarDate(field.value))) {
      field.value = taken.current;
      onRejected?.(DATE_NOT_TAKEN);
      return;
    }
    // The date typed again as it was is taken too: a refusal told before is over.
    if (!typed && field.value === taken.current) return;
    taken.current = field.value;
    onChange(field.value);
  };
  const takeRef = useRef(take);
  takeRef.current = take;

  // A field that goes while the user types in it is left as well: a whole date typed there is taken.
  useLayoutEffect(() => {
    const field = input.current;
    return () => {
      if (field && typing.current && !field.validity.badInput) takeRef.current(field);
    };
  }, []);

  return (
    <input
      {...rest}
      ref={input}
      type="date"
      max={LAST_CALENDAR_DATE}
      defaultValue={value}
      onKeyDown={(event) => {
        if (event.key === 'Enter') take(event.currentTarget);
        else if (editsPart(event)) typing.current = true;
      }}
      onPointerDown={(event) => {
        // A click on the field or its calendar button: what follows without keys is a pick.
        typing.current = false;
        onPointerDown?.(event);
      }}
      onChange={(event) => {
        if (!typing.current) take(event.currentTarget);
      }}
      onBlur={(event) => {
        take(event.currentTarget);
        onBlur?.(event);
      }}
    />
  );
}
