// The start of a card's text, rendered as the card shows it (cardPreview.ts).
import { memo, useMemo } from 'react';
import { cardPreviewHtml } from './cardPreview';
import '../editor/markdown.css';

export interface CardTextProps {
  content: string;
  /** The card's size, which decides how much of the text shows. */
  width: number;
  height: number;
}

export const CardText = memo(function CardText({ content, width, height }: CardTextProps) {
  const html = useMemo(() => cardPreviewHtml(content, { width, height }), [content, width, height]);
  return <div className="md-body board-card-content" dangerouslySetInnerHTML={{ __html: html }} />;
});
