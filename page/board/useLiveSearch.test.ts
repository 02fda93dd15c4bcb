import { expect, test } from 'vitest';
import { SEARCH_PANEL_W } from './constants';
import { searchPanelRect } from './useLiveSearch';

const view = (x: number, width: number) => ({ x, y: 0, width, height: 800 });

test.each([
  // frame (canvas x, screen w), zoom, collapsed, visible region (canvas) → panel x (canvas)
  { name: 'beside the editor when it fits', frame: [100, 400], zoom: 1, collapsed: false, visible: view(0, 1440), x: 506 },
  { name: 'over the editor\'s right side at the region\'s edge when it does not', frame: [900, 500], zoom: 1, collapsed: false, visible: view(0, 1280), x: 1280 - SEARCH_PANEL_W - 8 },
  { name: 'the collapsed handle stays beside the editor, where the board scrolls to it', frame: [900, 370], zoom: 1, collapsed: true, visible: view(0, 1280), x: 1276 },
  { name: 'the collapsed handle stays on the canvas', frame: [2800, 400], zoom: 1, collapsed: true, visible: view(2000, 1280), x: 3000 - 8 },
  { name: 'a scrolled view at half zoom: canvas units', frame: [2000, 300], zoom: 0.5, collapsed: false, visible: view(1500, 1000), x: 2500 - (SEARCH_PANEL_W + 8) / 0.5 },
  { name: 'never past the canvas', frame: [2900, 100], zoom: 1, collapsed: false, visible: view(2500, 1440), x: 3000 - SEARCH_PANEL_W - 8 },
])('$name', ({ frame: [x, w], zoom, collapsed, visible, x: expected }) => {
  const rect = searchPanelRect({ x, y: 40, w, h: 500 }, zoom, collapsed, visible);
  expect(rect).toEqual({ x: expected, y: 40, w: collapsed ? 0 : SEARCH_PANEL_W, h: 500 });
});
