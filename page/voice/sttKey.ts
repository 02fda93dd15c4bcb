// The transcription key: the search profile's OpenAI key when the settings
// say to share it, else the transcription key of its own.
import { loadSettings } from '../data/settings';

export async function getSttKey(): Promise<string> {
  const settings = await loadSettings();
  return (settings.stt_use_search_key === '1' ? settings.task_openai_api_key : settings.stt_api_key).trim();
}

export async function isSttConfigured(): Promise<boolean> {
  return (await getSttKey()) !== '';
}
