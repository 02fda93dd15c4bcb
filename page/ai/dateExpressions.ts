// Korean date expressions in search text (어제 쓴 메모, 지난주 회의, 3월 5일,
// 최근 7일), parsed into a range of local calendar days without any model.
// Pure: "today" is the local date of `now`, which callers may pass in.

export interface DateExpression {
  /** "YYYY-MM-DD", inclusive; both null when the text holds no expression. */
  dateStart: string | null;
  dateEnd: string | null;
  /** The text without the expression, white space collapsed. */
  cleaned: string;
}

interface Range {
  start: Date;
  end: Date;
}

/** Sunday first, as Date.getDay() counts. */
export const WEEKDAY_NAMES = ['일', '월', '화', '수', '목', '금', '토'] as const;

// A particle and a verb of writing that belong to the expression before them.
const DATE_SUFFIX = '(?:에|엔|의)?\\s*(?:작성된|작성한|등록된|추가된|만든|쓴)?';

const pad = (value: number, width = 2) => String(value).padStart(width, '0');

/** The local calendar day of `date` as "YYYY-MM-DD". */
export function formatLocalDate(date: Date): string {
  return `${pad(date.getFullYear(), 4)}-${pad(date.getMonth() + 1)}-${pad(date.getDate())}`;
}

// Local midnight of a day; setFullYear keeps years below 100 as written.
function localDay(year: number, monthIndex: number, day: number): Date {
  const date = new Date(2000, 0, 1);
  date.setFullYear(year, monthIndex, day);
  return date;
}

const today = (now: Date) => localDay(now.getFullYear(), now.getMonth(), now.getDate());
const addDays = (day: Date, days: number) => localDay(day.getFullYear(), day.getMonth(), day.getDate() + days);
const oneDay = (day: Date): Range => ({ start: day, end: day });

function realDay(year: number, month: number, day: number): Range | null {
  if (month < 1 || month > 12 || day < 1 || day > 31) return null;
  const date = localDay(year, month - 1, day);
  return date.getMonth() === month - 1 && date.getDate() === day ? oneDay(date) : null;
}

function wholeMonth(year: number, monthIndex: number): Range {
  return { start: localDay(year, monthIndex, 1), end: localDay(year, monthIndex + 1, 0) };
}

// Weeks start on Monday.
function weekOf(day: Date): Range {
  const monday = addDays(day, -((day.getDay() + 6) % 7));
  return { start: monday, end: addDays(monday, 6) };
}

type RangeOf = (match: RegExpExecArray, now: Date) => Range | null;

interface DatePattern {
  pattern: RegExp;
  rangeOf: RangeOf;
}

// Every expression takes the suffix with it.
const expression = (words: RegExp, rangeOf: RangeOf): DatePattern => ({
  pattern: new RegExp(`(?:${words.source})${DATE_SUFFIX}`),
  rangeOf,
});

// Tried in this order, not by position in the text: 오늘 말고 어제 means yesterday.
const DATE_PATTERNS: DatePattern[] = [
  expression(/(\d{4})[-./](\d{1,2})[-./](\d{1,2})/, (m) => realDay(Number(m[1]), Number(m[2]), Number(m[3]))),
  expression(/(\d{1,2})월\s*(\d{1,2})일/, (m, now) => realDay(now.getFullYear(), Number(m[1]), Number(m[2]))),
  // "최근 0일" is read as today alone rather than as an empty range.
  expression(/최근\s*(\d{1,3})\s*일/, (m, now) => ({ start: addDays(today(now), -Math.max(Number(m[1]) - 1, 0)), end: today(now) })),
  expression(/최근/, (_m, now) => ({ start: addDays(today(now), -6), end: today(now) })),
  expression(/(\d{1,3})\s*일\s*전/, (m, now) => oneDay(addDays(today(now), -Number(m[1])))),
  expression(/(\d{1,2})월/, (m, now) => {
    const month = Number(m[1]);
    return month >= 1 && month <= 12 ? wholeMonth(now.getFullYear(), month - 1) : null;
  }),
  expression(/그저께|그제/, (_m, now) => oneDay(addDays(today(now), -2))),
  expression(/어제/, (_m, now) => oneDay(addDays(today(now), -1))),
  expression(/오늘/, (_m, now) => oneDay(today(now))),
  expression(/이번\s*주|금주/, (_m, now) => weekOf(today(now))),
  expression(/(?:지난|저번)\s*주/, (_m, now) => weekOf(addDays(today(now), -7))),
  expression(/이번\s*달|이달/, (_m, now) => wholeMonth(now.getFullYear(), now.getMonth())),
  expression(/(?:지난|저번)\s*달/, (_m, now) => wholeMonth(now.getFullYear(), now.getMonth() - 1)),
  expression(/올해/, (_m, now) => ({ start: localDay(now.getFullYear(), 0, 1), end: localDay(now.getFullYear(), 11, 31) })),
];

const collapse = (text: string) => text.replace(/\s+/g, ' ').trim();

/** The first date expression of `text` (by pattern order) as a day range, and the text without it. */
export function parseDateExpression(text: string, now: Date = new Date()): DateExpression {
  for (const { pattern, rangeOf } of DATE_PATTERNS) {
    const match = pattern.exec(text);
    if (!match) continue;
    const range = rangeOf(match, now);
    if (!range) continue;
    return {
      dateStart: formatLocalDate(range.start),
      dateEnd: formatLocalDate(range.end),
      cleaned: collapse(`${text.slice(0, match.index)} ${text.slice(match.index + match[0].length)}`),
    };
  }
  return { dateStart: null, dateEnd: null, cleaned: text };
}

// Times of day, weekdays and 최근, with a particle and a verb of writing or changing.
const TIME_WORDS =
  /(?:새벽|아침|오전|오후|저녁|밤|주말|평일|[월화수목금토일]요일|최근)(?:에|엔|의)?(?:\s*(?:작성된|작성한|등록된|추가된|만든|쓴|적은|수정된|수정한|고친|바꾼|업데이트한))?/g;

/** The query without its date expression and time words; used once a date filter is in force. */
export function cleanQueryText(query: string, now: Date = new Date()): string {
  return collapse(parseDateExpression(query, now).cleaned.replace(TIME_WORDS, ' '));
}
