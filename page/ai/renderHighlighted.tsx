// Search hits drawn as React nodes: the text is never turned into HTML, so a
// query or a title cannot inject markup.
import type { ReactNode } from 'react';
import { highlightPieces } from './searchText';

/** The text with each hit of `terms` in a bold "task-search-hl" element. */
export function renderHighlighted(text: string, terms: readonly string[]): ReactNode {
  const pieces = highlightPieces(text, terms);
  if (pieces.length === 1 && !pieces[0].hit) return text;
  return pieces.map((piece, index) =>
    piece.hit ? (
      <b key={index} className="task-search-hl">
        {piece.text}
      </b>
    ) : (
      piece.text
    ),
  );
}
