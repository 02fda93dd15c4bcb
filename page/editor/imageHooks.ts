// What the editor's image widgets report to their host: an image the user
// deleted, and where an image's AI description comes from.
import { Facet } from '@codemirror/state';

/** Called with the deleted image's URL and the text after the deletion. */
export type ImageDeleteHandler = (url: string, text: string) => void;
/** Answers the description of the image at `url` (markdown URL), loadable from `src`. */
export type ImageDescriber = (url: string, src: string) => Promise<string>;

export const imageDeleteHandler = Facet.define<ImageDeleteHandler, ImageDeleteHandler | null>({
  combine: (values) => values[0] ?? null,
});

export const imageDescriber = Facet.define<ImageDescriber, ImageDescriber | null>({
  combine: (values) => values[0] ?? null,
});
