// Marks the document dark before its first frame when this device last used
// the dark theme. A classic script in the head runs before anything is drawn;
// the page's module runs only after the document is parsed, when a first
// frame may already be on screen. shell/storedTheme.ts does the same in the
// boot, for a document loaded without this file.
try {
  if (localStorage.getItem('app_theme') === 'dark') document.documentElement.setAttribute('data-theme', 'dark');
} catch (error) {
  // Without local storage the theme arrives from the settings when the shell mounts.
}
