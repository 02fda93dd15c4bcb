// An image shown as its picture inside the text, with its actions on hover:
// delete, show the markdown source, show the AI description. Dragging the
// picture moves its markup to where it is dropped.
import { EditorView, WidgetType } from '@codemirror/view';
import { imageDeleteHandler, imageDescriber } from './imageHooks';
import { suppressLightbox } from './lightboxSuppression';
import { setShownSourceImage } from './shownSourceImage';

const DRAG_THRESHOLD = 4;
const SLOW_DESCRIPTION_MS = 1200;

export interface ImageWidgetSpec {
  /** The image's URL as written in the markdown. */
  url: string;
  alt: string;
  /** What the picture loads, and the full-size file for the lightbox. */
  display: string;
  original: string;
  /** The image's whole markup, as it stands in the text. */
  markup: string;
}

/** The range of the widget's markup in the current text, or null when the text moved on. */
function markupRange(view: EditorView, dom: HTMLElement, markup: string): { from: number; to: number } | null {
  const from = view.posAtDOM(dom);
  const to = from + markup.length;
  return view.state.sliceDoc(from, to) === markup ? { from, to } : null;
}

/** Removes the image; an image alone on its line takes the line with it. */
function deleteImage(view: EditorView, from: number, to: number, url: string): void {
  const { doc } = view.state;
  const line = doc.lineAt(from);
  const rest = (line.text.slice(0, from - line.from) + line.text.slice(to - line.from)).trim();
  let change = { from, to };
  if (rest === '') {
    if (line.to < doc.length) change = { from: line.from, to: line.to + 1 };
    else if (line.from > 0) change = { from: line.from - 1, to: line.to };
    else change = { from: line.from, to: line.to };
  }
  view.dispatch({ changes: change, userEvent: 'delete' });
  view.focus();
  view.state.facet(imageDeleteHandler)?.(url, view.state.doc.toString());
}

function actionButton(label: string, title: string, action: () => void): HTMLButtonElement {
  const button = document.createElement('button');
  button.type = 'button';
  button.textContent = label;
  button.title = title;
  button.addEventListener('mousedown', (event) => {
    event.preventDefault();
    event.stopPropagation();
  });
  button.addEventListener('click', (event) => {
    event.preventDefault();
    event.stopPropagation();
    action();
  });
  return button;
}

function errorMessage(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}

export class ImageWidget extends WidgetType {
  constructor(readonly spec: ImageWidgetSpec) {
    super();
  }

  eq(other: ImageWidget): boolean {
    const a = this.spec;
    const b = other.spec;
    return a.url === b.url && a.alt === b.alt && a.display === b.display && a.original === b.original && a.markup === b.markup;
  }

  toDOM(view: EditorView): HTMLElement {
    const { url, alt, display, original, markup } = this.spec;
    const wrap = document.createElement('span');
    wrap.className = 'cm-md-image-wrap';

    const image = document.createElement('img');
    image.className = 'md-attachment cm-md-image';
    image.src = display;
    image.alt = alt;
    image.loading = 'lazy';
    image.draggable = false;
    image.setAttribute('data-original', original);
    wrap.appendChild(image);

    const actions = document.createElement('span');
    actions.className = 'cm-md-image-actions';
    actions.appendChild(
      actionButton('×', '이미지 삭제', () => {
        const range = markupRange(view, wrap, markup);
        if (range) deleteImage(view, range.from, range.to, url);
      }),
    );
    actions.appendChild(
      actionButton('텍스트로 보기', '마크다운 원문 보기', () => {
        const range = markupRange(view, wrap, markup);
        if (!range) return;
        view.focus();
        view.dispatch({ effects: setShownSourceImage.of(url), selection: { anchor: range.from } });
      }),
    );
    const describe = view.state.facet(imageDescriber);
    if (describe) {
      actions.appendChild(
        actionButton('설명 보기', 'AI가 분석한 이미지 설명 보기', () => toggleDescription(wrap, () => describe(url, display))),
      );
    }
    wrap.appendChild(actions);

    image.addEventListener('mousedown', (event) => event.preventDefault());
    image.addEventListener('pointerdown', (event) => {
      if (event.button === 0) trackDrag(view, wrap, image, markup, event);
    });
    return wrap;
  }

  ignoreEvent(): boolean {
    return true;
  }
}

function toggleDescription(wrap: HTMLElement, load: () => Promise<string>): void {
  const open = wrap.querySelector('.cm-md-image-desc');
  if (open) {
    open.remove();
    return;
  }
  const box = document.createElement('span');
  box.className = 'cm-md-image-desc';
  const loadingText = '설명 불러오는 중…';
  box.textContent = loadingText;
  for (const type of ['mousedown', 'pointerdown', 'click']) box.addEventListener(type, (event) => event.stopPropagation());
  wrap.appendChild(box);
  const slow = setTimeout(() => {
    if (box.textContent === loadingText) box.textContent = '설명 생성 중… (gemma4 분석)';
  }, SLOW_DESCRIPTION_MS);
  load().then(
    (text) => {
      clearTimeout(slow);
      box.textContent = text;
    },
    (error: unknown) => {
      clearTimeout(slow);
      box.textContent = '설명 생성 실패: ' + errorMessage(error);
    },
  );
}

/** Follows one press on the picture: a click stays a click, a drag moves the markup. */
function trackDrag(view: EditorView, wrap: HTMLElement, image: HTMLImageElement, markup: string, start: PointerEvent): void {
  const origin = markupRange(view, wrap, markup);
  if (!origin) return;
  let ghost: HTMLImageElement | null = null;

  const placeGhost = (event: PointerEvent) => {
    ghost!.style.left = `${event.clientX + 8}px`;
    ghost!.style.top = `${event.clientY + 8}px`;
  };
  const onMove = (event: PointerEvent) => {
    if (!ghost) {
      if (Math.hypot(event.clientX - start.clientX, event.clientY - start.clientY) < DRAG_THRESHOLD) return;
      ghost = image.cloneNode() as HTMLImageElement;
      ghost.className = 'cm-md-image-ghost';
      document.body.appendChild(ghost);
      view.focus();
    }
    placeGhost(event);
    const pos = view.posAtCoords({ x: event.clientX, y: event.clientY });
    if (pos !== null) view.dispatch({ selection: { anchor: pos } });
  };
  const finish = () => {
    window.removeEventListener('pointermove', onMove);
    window.removeEventListener('pointerup', onUp);
    window.removeEventListener('pointercancel', finish);
    ghost?.remove();
  };
  const onUp = (event: PointerEvent) => {
    const dragged = ghost !== null;
    finish();
    if (!dragged) return;
    suppressLightbox();
    const drop = view.posAtCoords({ x: event.clientX, y: event.clientY });
    if (drop === null || (drop >= origin.from && drop <= origin.to)) return;
    if (view.state.sliceDoc(origin.from, origin.to) !== markup) return;
    const changes = view.state.changes([
      { from: origin.from, to: origin.to },
      { from: drop, insert: markup },
    ]);
    view.dispatch({ changes, selection: { anchor: changes.mapPos(drop, 1) }, userEvent: 'move.drop' });
  };
  window.addEventListener('pointermove', onMove);
  window.addEventListener('pointerup', onUp);
  window.addEventListener('pointercancel', finish);
}
