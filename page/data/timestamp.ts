// The page's own timestamp form: local time, no zone, microsecond digits.

const pad = (value: number, width = 2) => String(value).padStart(width, '0');

/** The local date and time as YYYY-MM-DDTHH:MM:SS.mmm followed by "000" (26 characters). */
export function nowLocalTimestamp(): string {
  const now = new Date();
  return (
    `${pad(now.getFullYear(), 4)}-${pad(now.getMonth() + 1)}-${pad(now.getDate())}` +
    `T${pad(now.getHours())}:${pad(now.getMinutes())}:${pad(now.getSeconds())}` +
    `.${pad(now.getMilliseconds(), 3)}000`
  );
}
