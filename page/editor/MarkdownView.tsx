// Read-only markdown: the rendered, sanitised HTML of a text.
import { useMemo } from 'react';
import { renderMarkdown } from './renderMarkdown';
import './markdown.css';

export interface MarkdownViewProps {
  text: string | null | undefined;
  className?: string;
}

export function MarkdownView({ text, className }: MarkdownViewProps) {
  const html = useMemo(() => renderMarkdown(text), [text]);
  return <div className={className ? `md-body ${className}` : 'md-body'} dangerouslySetInnerHTML={{ __html: html }} />;
}
