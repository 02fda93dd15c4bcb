// Mounted once beside the application: a click on an attachment image in a
// view or an editor shows it full-window, the full-size file when there is one.
import { useEffect, useState } from 'react';
import { createPortal } from 'react-dom';
import { useFocusTrap } from '../focus/useFocusTrap';
import { isLightboxSuppressed } from './lightboxSuppression';
import './markdown.css';

interface Shown {
  src: string;
  original: string;
}

export function ImageLightbox() {
  const [shown, setShown] = useState<Shown | null>(null);
  const frame = useFocusTrap<HTMLDivElement>(shown !== null);

  useEffect(() => {
    const handleClick = (event: MouseEvent) => {
      const target = event.target instanceof Element ? event.target : null;
      const image = target?.closest('img.md-attachment');
      if (!(image instanceof HTMLImageElement)) return;
      // Inside a board card the click belongs to the card.
      if (image.closest('.board-card-content') || isLightboxSuppressed()) return;
      event.preventDefault();
      event.stopPropagation();
      const src = image.currentSrc || image.src;
      setShown({ src, original: image.getAttribute('data-original') || image.src });
    };
    document.addEventListener('click', handleClick, true);
    return () => document.removeEventListener('click', handleClick, true);
  }, []);

  useEffect(() => {
    if (!shown) return;
    const handleKey = (event: KeyboardEvent) => {
      if (event.key !== 'Escape') return;
      event.stopPropagation();
      setShown(null);
    };
    window.addEventListener('keydown', handleKey, true);
    return () => window.removeEventListener('keydown', handleKey, true);
  }, [shown]);

  if (!shown) return null;
  return createPortal(
    <div ref={frame} className="image-lightbox" tabIndex={-1} onClick={() => setShown(null)}>
      <LightboxImage key={shown.original} shown={shown} />
    </div>,
    document.body,
  );
}

function LightboxImage({ shown }: { shown: Shown }) {
  // No full-size file exists for images that were never scaled down.
  const [url, setUrl] = useState(shown.original);
  return <img src={url} alt="" onError={() => setUrl((current) => (current === shown.src ? current : shown.src))} />;
}
