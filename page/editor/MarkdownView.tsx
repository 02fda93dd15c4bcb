// Read-only markdown: the rendered, sanitised HTML of a text.
import { useMemo } from 'react';
import { renderMarkdown } from './renderMarkdown';
import './markdown.css';

export interface MarkdownViewProps {
  text: string | null | undefined;
  className?: string;
  /** Renders the text; the board passes its store of kept previews. */
  render?: (text: string) => string;
}

export function MarkdownView({ text, className, render = renderMarkdown }: MarkdownViewProps) {
  const html = useMemo(() => render(text ?? ''), [text, render]);
  return <div className={className ? `md-body ${className}` : 'md-body'} dangerouslySetInnerHTML={{ __html: html }} />;
}
