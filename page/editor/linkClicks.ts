// A plain click on a previewed link opens it in the browser. The press does
// not move the cursor; with a modifier key held it does, so the link's text
// stays editable.
import { EditorView } from '@codemirror/view';
import { openExternalUrl } from './externalLinks';

const CLICK_SLOP = 4;

export const linkClicks = EditorView.domEventHandlers({
  mousedown(event) {
    if (event.button !== 0 || event.ctrlKey || event.metaKey || event.shiftKey || event.altKey) return false;
    const link = event.target instanceof Element ? event.target.closest<HTMLElement>('.cm-md-link') : null;
    if (!link) return false;
    event.preventDefault();
    const release = (up: MouseEvent) => {
      window.removeEventListener('mouseup', release, true);
      const moved = Math.hypot(up.clientX - event.clientX, up.clientY - event.clientY);
      const sameLink = up.target instanceof Element && up.target.closest('.cm-md-link') === link;
      if (up.button === 0 && moved < CLICK_SLOP && sameLink) openExternalUrl(link.dataset.url ?? '');
    };
    window.addEventListener('mouseup', release, true);
    return true;
  },
});
