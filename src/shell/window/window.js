// The window has no zoom hot keys: a Ctrl+wheel (or pinch) that the page
// itself does not use must not zoom the whole document. Page handlers still
// see the event first and keep their own zooming.
window.addEventListener('wheel', (event) => {
  if (event.ctrlKey) event.preventDefault();
}, { passive: false });
