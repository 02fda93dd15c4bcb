// The colour theme as stored on this device, applied before the first frame
// is drawn; the settings store's theme follows when the shell mounts.

/** Local-storage key of the theme ("dark" or "light"). */
export const THEME_STORAGE_KEY = 'app_theme';

/** Marks the document dark when the device last used the dark theme. Storage errors are ignored. */
export function applyStoredTheme(): void {
  try {
    if (globalThis.localStorage?.getItem(THEME_STORAGE_KEY) === 'dark') {
      document.documentElement.setAttribute('data-theme', 'dark');
    }
  } catch {
    // The stored theme still arrives from the settings when the shell mounts.
  }
}
