// Opens a new folder's board in the running program and a new memo in it,
// with its title typed and the cursor in its text; answers the memo's id.
import type { Page } from 'puppeteer-core';

export async function newMemoInNewFolder(page: Page, folder: string, title: string): Promise<number> {
  await page.type('.task-project-add input', folder);
  await page.keyboard.press('Enter');
  await page.waitForFunction((name) => [...document.querySelectorAll('.task-project-name')].some((el) => el.textContent === name), {}, folder);
  await page.evaluate((name) => {
    const row = [...document.querySelectorAll('.task-project-name')].find((el) => el.textContent === name)!;
    (row.closest('.task-project-row') as HTMLElement).click();
  }, folder);
  await page.waitForSelector('.board-scroll');
  await page.click('.board-topbar button[title="새 메모 카드 추가"]');
  const editor = await page.waitForSelector('.board-editor');
  const id = Number(await editor!.evaluate((el) => el.getAttribute('data-editor-id')));
  await page.keyboard.type(title);
  await page.click('.board-editor .cm-content');
  return id;
}
