// Put into the running program by liveSearch.e2e.ts: the settings store and
// the fetch of result pages, over the program's own HTTP facility.
export { saveSettings } from '../../page/data/settings';
export { fetchPageText } from '../../page/ai/webSearch';
