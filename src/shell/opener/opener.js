// Hands link clicks that ask for a new window to the system's opener: a primary
// click on an anchor with an address, not already handled, without Meta or Alt,
// whose target is "_blank" or with Ctrl or Shift held, to http, https, mailto
// or tel. Everything else is left to the page.
window.addEventListener('click', (event) => {
  if (event.defaultPrevented || event.button !== 0 || event.metaKey || event.altKey) return;
  const anchor = event.composedPath().find((el) => el instanceof HTMLAnchorElement);
  if (!anchor || !anchor.href) return;
  if (!(anchor.target === '_blank' || event.ctrlKey || event.shiftKey)) return;
  let url;
  try {
    url = new URL(anchor.href);
  } catch {
    return;
  }
  if (!['http:', 'https:', 'mailto:', 'tel:'].includes(url.protocol)) return;
  event.preventDefault();
  window.__NILK__.invoke('plugin:opener|open_url', { url: url.href }).catch((error) => {
    console.error('[opener]', error);
  });
});
