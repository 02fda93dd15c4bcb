// Put into the running program by ai.e2e.ts: the settings store and the AI
// calls of the page, over the program's own database, secret protection and
// HTTP facility.
export { saveSettings } from '../../page/data/settings';
export { chatComplete, chatCompleteStreamed, chatStream, isAbortError } from '../../page/ai/chatClient';
export { listModels } from '../../page/ai/models';
export { analyzeQuery } from '../../page/ai/prompts';
