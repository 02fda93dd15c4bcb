// How the page reads to someone who cannot see it well, measured in the real
// engine: the controls that the engine's accessibility tree leaves without a
// Korean name, and the text and icons whose colour against what is drawn
// behind them falls below a readable contrast (4.5:1; 3:1 for large text and
// for icons, a symbol drawn alone as text among them). What is behind is read from a screenshot taken with all text
// and icons made transparent, so gradients, tints and overlays count as drawn.
import type { CDPSession, Page } from 'puppeteer-core';
import { shotIntoPage } from './screenshotPixels';

/** A control whose accessible name is empty or has no Hangul. */
export interface NamelessControl {
  role: string;
  name: string;
  html: string;
}

/** Roles through which a user acts on the page. */
const CONTROL_ROLES = new Set([
  'button',
  'checkbox',
  'radio',
  'switch',
  'textbox',
  'searchbox',
  'combobox',
  'listbox',
  'option',
  'slider',
  'spinbutton',
  'tab',
  'menuitem',
  'menuitemcheckbox',
  'menuitemradio',
  'link',
  'Date',
  'DateTime',
  'InputTime',
  'ColorWell',
  'PopUpButton',
]);

/** Names the Parts give in English. */
const LATIN_NAMES = /^(Brave Search( API Key)?|OpenAI API Key|API KEY)$/;

export async function namelessControls(page: Page): Promise<NamelessControl[]> {
  const cdp = await page.createCDPSession();
  try {
    await cdp.send('Accessibility.enable');
    const { nodes } = await cdp.send('Accessibility.getFullAXTree');
    const found: NamelessControl[] = [];
    for (const node of nodes) {
      const role = String(node.role?.value ?? '');
      if (node.ignored || !CONTROL_ROLES.has(role)) continue;
      const name = String(node.name?.value ?? '').trim();
      if (/[가-힣]/.test(name) || LATIN_NAMES.test(name)) continue;
      found.push({ role, name, html: node.backendDOMNodeId ? await outerHtml(cdp, node.backendDOMNodeId) : '' });
    }
    return found;
  } finally {
    await cdp.detach();
  }
}

async function outerHtml(cdp: CDPSession, backendNodeId: number): Promise<string> {
  const { object } = await cdp.send('DOM.resolveNode', { backendNodeId });
  if (!object.objectId) return '';
  const { result } = await cdp.send('Runtime.callFunctionOn', {
    objectId: object.objectId,
    functionDeclaration: 'function () { return (this.outerHTML ?? this.textContent ?? "").slice(0, 200); }',
    returnByValue: true,
  });
  return String(result.value);
}

/** Text or an icon drawn below the contrast it needs. */
export interface LowContrast {
  kind: 'text' | 'placeholder' | 'icon';
  text: string;
  ratio: number;
  needed: number;
  html: string;
}

interface Sample {
  kind: LowContrast['kind'];
  text: string;
  html: string;
  /** The colour as drawn: its alpha already multiplied by the opacity of the element and its ancestors. */
  fg: [number, number, number, number];
  needed: number;
  rects: { x: number; y: number; w: number; h: number }[];
}

const HIDE_TEXT_STYLE = 'zz-contrast-hide';

/**
 * Text, placeholders and icons visible on the page now whose contrast is too
 * low, hover states included where the pointer rests. `exempt` matches the
 * elements (holding the text or being the icon or field) that the Parts mute
 * on purpose; disabled controls are exempt as well.
 */
export async function lowContrast(page: Page, exempt: string): Promise<LowContrast[]> {
  const samples = await page.evaluate(collectSamples, exempt);
  await page.evaluate((id) => {
    const style = document.createElement('style');
    style.id = id;
    style.textContent = `*, *::before, *::after, *::placeholder, *::selection {
      color: transparent !important; -webkit-text-fill-color: transparent !important; text-shadow: none !important;
      caret-color: transparent !important; transition: none !important; animation: none !important; }
      svg.lucide { visibility: hidden !important; }`;
    document.head.append(style);
  }, HIDE_TEXT_STYLE);
  try {
    await page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));
    await shotIntoPage(page);
  } finally {
    await page.evaluate((id) => document.getElementById(id)?.remove(), HIDE_TEXT_STYLE);
  }
  return page.evaluate(measureSamples, samples);
}

// Runs in the page: what is drawn as text or icon, where, and in which colour.
function collectSamples(exempt: string): Sample[] {
  type Box = { x: number; y: number; r: number; b: number };
  const samples: Sample[] = [];
  const rgba = (text: string): [number, number, number, number] => {
    const parts = /rgba?\(([^)]+)\)/.exec(text)?.[1]?.split(',').map((part) => parseFloat(part)) ?? [0, 0, 0, 0];
    return [parts[0]!, parts[1]!, parts[2]!, parts[3] ?? 1];
  };
  const opacityOf = (element: Element) => {
    let opacity = 1;
    for (let at: Element | null = element; at; at = at.parentElement) opacity *= parseFloat(getComputedStyle(at).opacity);
    return opacity;
  };
  // The part of the window where the element can show: inside every scrolling or clipping ancestor.
  const clipOf = (element: Element): Box => {
    const box: Box = { x: 0, y: 0, r: innerWidth, b: innerHeight };
    if (getComputedStyle(element).position === 'fixed') return box;
    for (let at = element.parentElement; at && at !== document.body; at = at.parentElement) {
      const style = getComputedStyle(at);
      if (style.overflowX !== 'visible' || style.overflowY !== 'visible') {
        const rect = at.getBoundingClientRect();
        box.x = Math.max(box.x, rect.left + at.clientLeft);
        box.y = Math.max(box.y, rect.top + at.clientTop);
        box.r = Math.min(box.r, rect.left + at.clientLeft + at.clientWidth);
        box.b = Math.min(box.b, rect.top + at.clientTop + at.clientHeight);
      }
      if (style.position === 'fixed') break;
    }
    return box;
  };
  // Covered elements (under a dialog's backdrop, behind a panel) are not read.
  const shownAt = (element: Element, x: number, y: number) => {
    const top = document.elementFromPoint(x, y);
    return top !== null && (top === element || element.contains(top) || top.contains(element));
  };
  const visibleRects = (element: Element, rects: DOMRect[] | DOMRectList) => {
    const clip = clipOf(element);
    const shown: Sample['rects'] = [];
    for (const rect of Array.from(rects)) {
      const x = Math.max(rect.left, clip.x);
      const y = Math.max(rect.top, clip.y);
      const w = Math.min(rect.right, clip.r) - x;
      const h = Math.min(rect.bottom, clip.b) - y;
      if (w < 2 || h < 4 || !shownAt(element, x + w / 2, y + h / 2)) continue;
      shown.push({ x, y, w, h });
    }
    return shown;
  };
  const skipped = (element: Element) =>
    element.closest(':disabled, [aria-disabled="true"]') !== null || element.matches(exempt) || getComputedStyle(element).visibility !== 'visible';
  const neededFor = (element: Element) => {
    const style = getComputedStyle(element);
    const size = parseFloat(style.fontSize);
    return size >= 24 || (size >= 18.66 && parseInt(style.fontWeight, 10) >= 700) ? 3 : 4.5;
  };
  const add = (kind: Sample['kind'], element: Element, text: string, color: string, rects: Sample['rects'], needed: number) => {
    if (rects.length === 0) return;
    const [r, g, b, a] = rgba(color);
    samples.push({ kind, text: text.slice(0, 60), html: element.outerHTML.slice(0, 160), fg: [r, g, b, a * opacityOf(element)], needed, rects });
  };

  // Hit tests see every element, also those that let the pointer through.
  const pointer = document.createElement('style');
  pointer.textContent = '* { pointer-events: auto !important; }';
  document.head.append(pointer);
  try {
    const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
    for (let node = walker.nextNode(); node; node = walker.nextNode()) {
      const text = node.textContent?.trim() ?? '';
      const element = node.parentElement;
      if (!text || !element || element.closest('svg, style, script, textarea, select') || skipped(element)) continue;
      // Emoji are drawn in their own colours.
      if (/^[\p{Extended_Pictographic}\u200d\ufe0f\s]+$/u.test(text)) continue;
      const range = document.createRange();
      range.selectNodeContents(node);
      const rects = visibleRects(element, range.getClientRects());
      // A symbol alone (a star) is a graphic drawn in the text colour: an icon.
      if (/^[\p{So}\s]+$/u.test(text)) add('icon', element, text, getComputedStyle(element).color, rects, 3);
      else add('text', element, text, getComputedStyle(element).color, rects, neededFor(element));
    }
    for (const field of document.querySelectorAll<HTMLInputElement | HTMLTextAreaElement>('input, textarea')) {
      if (skipped(field) || ['checkbox', 'radio', 'color', 'range', 'hidden', 'file', 'button', 'submit'].includes(field.type)) continue;
      const style = getComputedStyle(field);
      const rect = field.getBoundingClientRect();
      const left = rect.left + field.clientLeft + parseFloat(style.paddingLeft);
      const top = rect.top + field.clientTop + parseFloat(style.paddingTop);
      const width = field.clientWidth - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight);
      const height = field.clientHeight - parseFloat(style.paddingTop) - parseFloat(style.paddingBottom);
      // The date field's calendar button is drawn in its own colour: only its digits are read.
      const box = new DOMRect(left, top, field.type === 'date' ? Math.min(width, 80) : width, height);
      if (field.value || field.type === 'date') {
        add('text', field, field.value || field.type, style.color, visibleRects(field, [box]), neededFor(field));
      } else if (field.placeholder) {
        add('placeholder', field, field.placeholder, getComputedStyle(field, '::placeholder').color, visibleRects(field, [box]), neededFor(field));
      }
    }
    for (const icon of document.querySelectorAll('svg.lucide')) {
      if (skipped(icon)) continue;
      add('icon', icon, icon.getAttribute('class') ?? '', getComputedStyle(icon).color, visibleRects(icon, [icon.getBoundingClientRect()]), 3);
    }
  } finally {
    pointer.remove();
  }
  return samples;
}

// Runs in the page: each sample's colour against the screenshot's pixels behind it.
function measureSamples(samples: Sample[]): LowContrast[] {
  const { data, width } = window.nilkShot!;
  const scale = width / innerWidth;
  const channel = (value: number) => {
    const c = value / 255;
    return c <= 0.04045 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
  };
  const luminance = (r: number, g: number, b: number) => 0.2126 * channel(r) + 0.7152 * channel(g) + 0.0722 * channel(b);
  const low: LowContrast[] = [];
  for (const sample of samples) {
    const [fr, fg, fb, fa] = sample.fg;
    const ratios: number[] = [];
    for (const rect of sample.rects) {
      const x0 = Math.round(rect.x * scale);
      const y0 = Math.round(rect.y * scale);
      const w = Math.max(1, Math.round(rect.w * scale));
      const h = Math.max(1, Math.round(rect.h * scale));
      const step = Math.max(1, Math.floor(Math.sqrt((w * h) / 400)));
      for (let y = y0; y < y0 + h; y += step) {
        for (let x = x0; x < x0 + w; x += step) {
          const at = (y * width + x) * 4;
          const [br, bg, bb] = [data[at]!, data[at + 1]!, data[at + 2]!];
          const text = luminance(fr * fa + br * (1 - fa), fg * fa + bg * (1 - fa), fb * fa + bb * (1 - fa));
          const back = luminance(br, bg, bb);
          ratios.push((Math.max(text, back) + 0.05) / (Math.min(text, back) + 0.05));
        }
      }
    }
    if (ratios.length === 0) continue;
    // The lowest tenth: a stray border pixel inside the box does not decide.
    ratios.sort((a, b) => a - b);
    const ratio = ratios[Math.floor(ratios.length / 10)]!;
    if (ratio < sample.needed) low.push({ kind: sample.kind, text: sample.text, ratio: Math.round(ratio * 100) / 100, needed: sample.needed, html: sample.html });
  }
  return low;
}
