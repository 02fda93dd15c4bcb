// Put into the running program by voice.e2e.ts: the settings store, to set
// the transcription key as the settings screen would.
export { saveSettings } from '../../page/data/settings';
