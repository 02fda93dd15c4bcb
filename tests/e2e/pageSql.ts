// Runs a statement on the running program's database through the page's own
// SQL facility, as the page does; a refusal fails the test with its message.
import type { Page } from 'puppeteer-core';
import { invokeInPage } from './harness';

export async function pageSql(page: Page, command: 'select' | 'execute', query: string, values: unknown[] = []): Promise<unknown> {
  const answer = await invokeInPage(page, `plugin:sql|${command}`, { db: 'sqlite:corvik-note.db', query, values });
  if (!answer.ok) throw new Error(String(answer.error));
  return answer.value;
}
