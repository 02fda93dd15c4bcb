// The AI calls that the data API and the search box make. The first screen
// needs none of them, so the AI code (prompts, embeddings, web search, the
// substring index) loads as a script of its own on the first call.
import { loggedByLoader, lazyModule } from '../platform/lazyModule';

const load = lazyModule('AI', async () => {
  const [embeddings, prompts, webSearch, substringIndex] = await Promise.all([
    import('./embeddings'),
    import('./prompts'),
    import('./webSearch'),
    import('./substringIndex'),
  ]);
  return { embeddings, prompts, webSearch, substringIndex };
});
type Modules = Awaited<ReturnType<typeof load>>;
type Prompts = Modules['prompts'];
type WebSearch = Modules['webSearch'];

/** Re-embeds the item a while after its last change; returns at once. */
export function queueReindex(itemId: number): void {
  load().then(({ embeddings }) => embeddings.queueReindex(itemId), loggedByLoader);
}

export const analyzeQuery = async (...args: Parameters<Prompts['analyzeQuery']>) => (await load()).prompts.analyzeQuery(...args);
export const organizeMemo = async (...args: Parameters<Prompts['organizeMemo']>) => (await load()).prompts.organizeMemo(...args);
export const extractTodoList = async (...args: Parameters<Prompts['extractTodoList']>) =>
  (await load()).prompts.extractTodoList(...args);
export const liveKeywordSearch = async (...args: Parameters<WebSearch['liveKeywordSearch']>) =>
  (await load()).webSearch.liveKeywordSearch(...args);
export const detailSearch = async (...args: Parameters<WebSearch['detailSearch']>) => (await load()).webSearch.detailSearch(...args);
export const prepareSubstringIndex = async (): Promise<void> => (await load()).substringIndex.prepareSubstringIndex();
