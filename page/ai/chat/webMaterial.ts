// The chat's way to web search. The web search module is built on another
// branch; until it exports these functions the chat goes without web material
// (as when no search key is set). Once it does, these forward to it unchanged.
import * as webSearch from '../webSearch';

interface WebGroundingApi {
  webSearchTop(query: string, n?: number): Promise<string | null>;
  groundingNotes(query: string, text: string): string;
  webGrounding(query: string): Promise<string | null>;
}

const web = webSearch as unknown as Partial<WebGroundingApi>;

export function webSearchTop(query: string): Promise<string | null> {
  return web.webSearchTop ? web.webSearchTop(query) : Promise.resolve(null);
}

export function groundingNotes(query: string, text: string): string {
  return web.groundingNotes ? web.groundingNotes(query, text) : text;
}

export function webGrounding(query: string): Promise<string | null> {
  return web.webGrounding ? web.webGrounding(query) : Promise.resolve(null);
}
