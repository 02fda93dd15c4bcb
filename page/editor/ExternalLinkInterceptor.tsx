// Mounted once beside the application: a click on a link to a web address
// opens it in the system browser. Other links would load another document
// in place of the application (a relative path, a file), so they do nothing;
// in-page anchors and mail or phone links keep their default.
import { useEffect } from 'react';
import { normalizeExternalUrl, openExternalUrl } from './externalLinks';

const DEFAULT_LINKS = /^(#|mailto:|tel:)/i;

function handleClick(event: MouseEvent): void {
  const target = event.target instanceof Element ? event.target : null;
  const anchor = target?.closest('a[href]');
  if (!anchor) return;
  const href = anchor.getAttribute('href') ?? '';
  const url = normalizeExternalUrl(href);
  if (url !== null) {
    event.preventDefault();
    event.stopPropagation();
    openExternalUrl(url);
  } else if (!DEFAULT_LINKS.test(href.trim())) {
    event.preventDefault();
  }
}

export function ExternalLinkInterceptor() {
  useEffect(() => {
    document.addEventListener('click', handleClick, true);
    return () => document.removeEventListener('click', handleClick, true);
  }, []);
  return null;
}
