// What the sync end-to-end tests do in a running program as a user would:
// open the settings tab "데이터 동기화", type an id and passkey, read what
// the panel shows, and edit a memo in the card editor; and the program's
// database read through the shell's SQL facility.
import type { Page } from 'puppeteer-core';
import { invokeInPage } from './harness';

export function sql(page: Page, query: string, values: unknown[] = []) {
  const command = query.trimStart().toUpperCase().startsWith('SELECT') ? 'plugin:sql|select' : 'plugin:sql|execute';
  return invokeInPage(page, command, { db: 'sqlite:corvik-note.db', query, values });
}

export async function selectValue<T>(page: Page, query: string, values: unknown[] = []): Promise<T[]> {
  return ((await sql(page, query, values)) as { value: T[] }).value;
}

export async function setting(page: Page, key: string): Promise<string | undefined> {
  return (await selectValue<{ value: string }>(page, 'SELECT value FROM app_settings WHERE key = ?', [key]))[0]?.value;
}

export async function openSyncTab(page: Page): Promise<void> {
  await page.waitForSelector('.task-main:not([data-view="loading"])', { timeout: 30_000 });
  if (!(await page.$('.task-settings-page'))) await page.click('.task-header-settings[title="설정"]');
  const tab = await page.waitForSelector('::-p-xpath(//nav[contains(@class,"task-settings-menu")]/button[.="데이터 동기화"])');
  await tab!.click();
  await page.waitForSelector('.sync-section .web-access-actions');
}

export async function typeCredentials(page: Page, id: string, passkey: string): Promise<void> {
  await page.$eval('.sync-section input[type="text"]', (input) => ((input as HTMLInputElement).value = ''));
  await page.type('.sync-section input[type="text"]', id);
  await page.$eval('.sync-section input[type="password"]', (input) => ((input as HTMLInputElement).value = ''));
  await page.type('.sync-section input[type="password"]', passkey);
}

/** The text of the first element matching `selector`, or null when there is none. */
export const shown = (page: Page, selector: string) => page.$eval(selector, (element) => element.textContent).catch(() => null);

export function waitForText(page: Page, selector: string, text: string, timeout = 30_000) {
  return page.waitForFunction((s, t) => document.querySelector(s)?.textContent === t, { timeout }, selector, text);
}

/** Leaves the settings, opens the folder, and adds `text` at the end of its first memo in the card editor, then closes it. */
export async function appendInCardEditor(page: Page, folder: string, text: string): Promise<void> {
  if (await page.$('.task-settings-page')) await page.click('.task-header-settings[title="설정"]');
  await page.waitForSelector('.task-settings-page', { hidden: true });
  await page.waitForFunction((name) => [...document.querySelectorAll('.task-project-name')].some((el) => el.textContent === name), { timeout: 30_000 }, folder);
  await page.evaluate((name) => {
    const label = [...document.querySelectorAll('.task-project-name')].find((el) => el.textContent === name)!;
    (label.closest('.task-project-row') as HTMLElement).click();
  }, folder);
  const card = await page.waitForSelector('.board-card.memo');
  await card!.click();
  await page.waitForSelector('.board-editor .cm-content');
  await page.click('.board-editor .cm-content');
  await page.keyboard.down('Control');
  await page.keyboard.press('End');
  await page.keyboard.up('Control');
  await page.keyboard.type(text);
  await page.click('.board-editor-close');
}
