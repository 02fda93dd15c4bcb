// The board's fixed numbers. Lengths are canvas pixels at zoom 1 unless a
// name says screen pixels.

/** The fixed canvas; every card and editor is clamped inside it. */
export const CANVAS_W = 3000;
export const CANVAS_H = 2000;

/** Default and smallest card; also the fixed size of a card of another folder. */
export const CARD_DEFAULT_W = 260;
export const CARD_DEFAULT_H = 90;

/** Default and smallest open card editor, in screen pixels. */
export const EDITOR_DEFAULT_W = 448;
export const EDITOR_DEFAULT_H = 504;

/** The live-search panel beside a memo editor (0 while collapsed), and the gap before it. */
export const SEARCH_PANEL_W = 320;
export const EDITOR_PANEL_GAP = 6;
/** How far the collapsed panel's handle reaches right of the panel's place, in screen pixels. */
export const SEARCH_HANDLE_REACH = 16;

/** The full-screen list layout. */
export const FULLSCREEN_MARGIN = 10;
export const FILE_LIST_W = 231;
export const TOPBAR_GAP = 8;

/** Width images pasted into a card editor are scaled to: round((448 − 40) × 0.9). */
export const EDITOR_IMAGE_MAX_W = 367;

/** Screen pixels within which a dragged connection snaps to an in-port (divide by the zoom). */
export const SNAP_RADIUS = 40;
/** Dragged positions and sizes snap to multiples of this. */
export const GRID_STEP = 5;

export const ARRANGE_GAP = 10;
export const ARRANGE_MARGIN = 20;
/** How far arranging may shrink or stretch a card to fit. */
export const ARRANGE_FLEX = 5;

/** Minimap size in screen pixels; one scale serves both axes (180 / 3000 = 120 / 2000). */
export const MINIMAP_W = 180;
export const MINIMAP_H = 120;
export const MINIMAP_SCALE = 0.06;

export const ZOOM_MIN = 0.5;
export const ZOOM_MAX = 1.5;
export const ZOOM_STEP = 0.1;

/** Screen pixels a pointer must travel before a press becomes a drag. */
export const DRAG_THRESHOLD = 3;

/** How long board and editor notices stay, and the hide toast. */
export const NOTICE_MS = 5000;
export const HIDE_TOAST_MS = 3000;

/** The card editor saves this long after the last change. */
export const AUTOSAVE_MS = 800;
