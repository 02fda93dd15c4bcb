// The date field's cases as a user meets them in the engine's own date input,
// shared by the desktop card editor and the mobile note editor: each starts
// from a stored date, types, clears or picks, and says what the database and
// the field must hold afterwards and whether the refusal shows.
import type { Page } from 'puppeteer-core';
import { expect } from 'vitest';

export const DATE_NOT_TAKEN = '날짜를 연·월·일까지 모두 입력해야 바뀝니다 — 이전 날짜로 되돌렸습니다';
export const START_DATE = '2027-02-10';

/** How a test reaches one date field of an editor. */
export interface DateFieldDriver {
  page: Page;
  /** The field itself. */
  field: string;
  /** The date stored in the database for the field, null for none. */
  stored(): Promise<string | null>;
  /** The refusal as shown now, or null. */
  refusal(): Promise<string | null>;
  /** Moves the focus out of the field to another control of the editor. */
  leave(): Promise<void>;
}

type Step = (driver: DateFieldDriver) => Promise<void>;

const poll = <T>(read: () => Promise<T>) => expect.poll(read, { timeout: 10_000 });
const fieldValue = (driver: DateFieldDriver) => driver.page.$eval(driver.field, (el) => (el as HTMLInputElement).value);

/** The field's content box: within its padding, where its parts and its calendar button are drawn. */
const contentBox = (driver: DateFieldDriver) =>
  driver.page.$eval(driver.field, (el) => {
    const box = el.getBoundingClientRect();
    const style = getComputedStyle(el);
    const left = box.left + el.clientLeft + parseFloat(style.paddingLeft);
    const right = box.left + el.clientLeft + el.clientWidth - parseFloat(style.paddingRight);
    return { left, right, middle: box.top + box.height / 2 };
  });

/** Clicks the field's part (0 year, 1 month, 2 day, in the Korean order) and types `keys` there. */
function typeAt(part: number, keys: string): Step {
  return async (driver) => {
    const box = await contentBox(driver);
    await driver.page.mouse.click(box.left + 6, box.middle);
    for (let i = 0; i < part; i++) await driver.page.keyboard.press('ArrowRight');
    await driver.page.keyboard.type(keys);
  };
}

/** Backspace in every part, from the year on. */
const clearAll: Step = async (driver) => {
  await typeAt(0, '')(driver);
  for (const key of ['Backspace', 'ArrowRight', 'Backspace', 'ArrowRight', 'Backspace'] as const) await driver.page.keyboard.press(key);
};

/** Opens the calendar with the field's calendar button, moves a day on and picks it. */
const pickNextDay: Step = async (driver) => {
  const box = await contentBox(driver);
  await driver.page.mouse.click(box.right - 7, box.middle);
  await driver.page.keyboard.press('ArrowRight');
  await driver.page.keyboard.press('Enter');
};

/** Nothing is stored while the user types: the database still holds the date from before. */
const storedUnchanged: Step = async (driver) => {
  expect(await driver.stored()).toBe(START_DATE);
};

const leave: Step = (driver) => driver.leave();
const enter: Step = (driver) => driver.page.keyboard.press('Enter');

/** The refusal shows and the field holds the date from before typing. */
const refused: Step = async (driver) => {
  await poll(() => driver.refusal()).toBe(DATE_NOT_TAKEN);
  expect(await fieldValue(driver)).toBe(START_DATE);
};

export interface DateCase {
  name: string;
  steps: Step[];
  /** What the database and the field hold in the end. */
  stored: string | null;
  /** Whether the refusal still shows in the end. */
  refusalShown: boolean;
}

export const DATE_CASES: DateCase[] = [
  { name: 'a retyped day is taken on leaving', steps: [typeAt(2, '25'), storedUnchanged, leave], stored: '2027-02-25', refusalShown: false },
  {
    name: 'a retyped day that makes no date goes back to the date before typing',
    steps: [typeAt(2, '30'), storedUnchanged, leave, refused],
    stored: START_DATE,
    refusalShown: true,
  },
  {
    name: 'a whole date that does not exist, typed in one go, is refused',
    steps: [typeAt(0, '20270230'), storedUnchanged, leave, refused],
    stored: START_DATE,
    refusalShown: true,
  },
  { name: 'every part cleared stores no date', steps: [clearAll, leave], stored: null, refusalShown: false },
  { name: 'a date picked from the calendar is taken at once', steps: [pickNextDay], stored: '2027-02-11', refusalShown: false },
  {
    name: 'a whole date after a refusal is taken with Enter and the refusal goes',
    steps: [typeAt(0, '20270230'), leave, refused, typeAt(0, '20270315'), enter],
    stored: '2027-03-15',
    refusalShown: false,
  },
];

/** Stores the starting date through the field itself, then runs the case and checks the end. */
export async function runDateCase(driver: DateFieldDriver, dateCase: DateCase): Promise<void> {
  await typeAt(0, START_DATE.replaceAll('-', ''))(driver);
  await enter(driver);
  await poll(() => driver.stored()).toBe(START_DATE);
  await poll(() => driver.refusal()).toBe(null);
  for (const step of dateCase.steps) await step(driver);
  await poll(() => driver.stored()).toBe(dateCase.stored);
  expect(await fieldValue(driver)).toBe(dateCase.stored ?? '');
  if (dateCase.refusalShown) expect(await driver.refusal()).toBe(DATE_NOT_TAKEN);
  else expect(await driver.refusal()).toBe(null);
  await driver.leave();
}
