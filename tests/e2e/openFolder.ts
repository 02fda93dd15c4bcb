// Opens a folder's board in the running program's desktop frame, making the
// folder first when there is none of that name.
import type { Page } from 'puppeteer-core';

export async function openFolder(page: Page, name: string): Promise<void> {
  const exists = await page.$$eval('.task-project-name', (all, wanted) => all.some((el) => el.textContent === wanted), name);
  if (!exists) {
    await page.type('.task-project-add input', name);
    await page.keyboard.press('Enter');
  }
  await page.waitForFunction(
    (wanted) => [...document.querySelectorAll('.task-project-name')].some((el) => el.textContent === wanted),
    { timeout: 10_000 },
    name,
  );
  await page.evaluate((wanted) => {
    const row = [...document.querySelectorAll('.task-project-name')].find((el) => el.textContent === wanted)!;
    (row.closest('.task-project-row') as HTMLElement).click();
  }, name);
  await page.waitForFunction((wanted) => document.querySelector('.task-project-title')?.textContent === wanted, { timeout: 10_000 }, name);
  await page.waitForSelector('.board-scroll');
}
