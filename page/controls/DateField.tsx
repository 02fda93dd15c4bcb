// A date field that hands on only whole dates. The engine's date input takes
// a year of up to six digits unless it has a maximum; with one, typed digits
// fill a four-digit year, then the month and the day. While the user types,
// the field holds the partial date itself (a controlled input would be reset
// to its value at every key); it hands on a whole date, or "" when the user
// emptied it, and a date left half typed is put back to the last whole one,
// with the reason told through `onRejected`.
import { useEffect, useRef, type InputHTMLAttributes } from 'react';
import { isCalendarDate, LAST_CALENDAR_DATE } from '../text/calendarDate';

const DATE_NOT_TAKEN = '날짜를 연·월·일까지 모두 입력해야 바뀝니다 — 이전 날짜로 되돌렸습니다';

export interface DateFieldProps extends Omit<InputHTMLAttributes<HTMLInputElement>, 'type' | 'value' | 'defaultValue' | 'onChange'> {
  /** "YYYY-MM-DD", or "" for none. */
  value: string;
  /** A whole date the user typed, or "" when the user emptied the field. */
  onChange(date: string): void;
  /** Why a typed date was not taken. */
  onRejected?(reason: string): void;
}

export function DateField({ value, onChange, onRejected, onBlur, ...rest }: DateFieldProps) {
  const input = useRef<HTMLInputElement>(null);
  // The last whole date the field showed: what a half-typed date goes back to.
  const whole = useRef(value);

  // A new value from outside shows unless the user is typing in the field.
  useEffect(() => {
    const field = input.current;
    if (!field || value === whole.current) return;
    whole.current = value;
    if (document.activeElement !== field) field.value = value;
  }, [value]);

  return (
    <input
      {...rest}
      ref={input}
      type="date"
      max={LAST_CALENDAR_DATE}
      defaultValue={value}
      onChange={(event) => {
        const field = event.currentTarget;
        // A cleared part empties the value too; only an empty field is a cleared date.
        if (field.validity.badInput || (field.value !== '' && !isCalendarDate(field.value))) return;
        whole.current = field.value;
        onChange(field.value);
      }}
      onBlur={(event) => {
        const field = event.currentTarget;
        if (field.validity.badInput) {
          field.value = whole.current;
          onRejected?.(DATE_NOT_TAKEN);
        }
        onBlur?.(event);
      }}
    />
  );
}
