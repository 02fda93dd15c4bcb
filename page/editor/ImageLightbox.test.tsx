// @vitest-environment jsdom
// The lightbox opens on a click on an attachment image, except inside a
// board card or right after an image drag, and falls back to the display file.
import { act } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, beforeEach, expect, test, vi } from 'vitest';
import { ImageLightbox } from './ImageLightbox';
import { suppressLightbox } from './lightboxSuppression';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let root: Root;

beforeEach(async () => {
  document.body.innerHTML = `
    <div id="app"></div>
    <div class="md-body"><img id="view" class="md-attachment" src="asset://localhost/d.png" data-original="asset://localhost/d.orig.png"></div>
    <div class="board-card-content"><img id="card" class="md-attachment" src="asset://localhost/c.png"></div>
    <img id="plain" src="https://example.test/p.png">`;
  root = createRoot(document.getElementById('app')!);
  await act(async () => root.render(<ImageLightbox />));
});

afterEach(async () => {
  await act(async () => root.unmount());
  vi.useRealTimers();
});

async function click(id: string): Promise<MouseEvent> {
  const event = new MouseEvent('click', { bubbles: true, cancelable: true });
  await act(async () => document.getElementById(id)!.dispatchEvent(event));
  return event;
}

const shownImage = () => document.querySelector<HTMLImageElement>('.image-lightbox img');

test('a click on an attachment image shows its full-size file until Escape', async () => {
  const event = await click('view');
  expect(event.defaultPrevented).toBe(true);
  expect(shownImage()?.getAttribute('src')).toBe('asset://localhost/d.orig.png');
  const key = new KeyboardEvent('keydown', { key: 'Escape', bubbles: true, cancelable: true });
  const reachedPage = vi.fn();
  document.addEventListener('keydown', reachedPage);
  await act(async () => document.body.dispatchEvent(key));
  expect(reachedPage).not.toHaveBeenCalled();
  expect(document.querySelector('.image-lightbox')).toBeNull();
});

test('a missing full-size file falls back to the display file once', async () => {
  await click('view');
  await act(async () => shownImage()!.dispatchEvent(new Event('error')));
  expect(shownImage()?.getAttribute('src')).toBe('asset://localhost/d.png');
  await act(async () => shownImage()!.dispatchEvent(new Event('error')));
  expect(shownImage()?.getAttribute('src')).toBe('asset://localhost/d.png');
});

test('a click on the lightbox closes it', async () => {
  await click('view');
  await act(async () => document.querySelector('.image-lightbox')!.dispatchEvent(new MouseEvent('click', { bubbles: true })));
  expect(document.querySelector('.image-lightbox')).toBeNull();
});

test('an image without a full-size address shows its own source', async () => {
  document.getElementById('plain')!.classList.add('md-attachment');
  await click('plain');
  expect(shownImage()?.getAttribute('src')).toBe('https://example.test/p.png');
});

test.each([
  ['inside a board card', 'card'],
  ['that is no attachment', 'plain'],
])('a click on an image %s opens nothing', async (_name, id) => {
  const event = await click(id);
  expect(event.defaultPrevented).toBe(false);
  expect(document.querySelector('.image-lightbox')).toBeNull();
});

test('clicks within 200 ms after an image drag open nothing', async () => {
  vi.useFakeTimers({ toFake: ['Date'] });
  vi.setSystemTime(1_000_000);
  suppressLightbox();
  vi.setSystemTime(1_000_199);
  await click('view');
  expect(document.querySelector('.image-lightbox')).toBeNull();
  vi.setSystemTime(1_000_200);
  await click('view');
  expect(document.querySelector('.image-lightbox')).not.toBeNull();
});
