// An assistant answer as rendered markdown, cut into blocks (answerBlocks.ts)
// that each render once: while the answer streams, a frame renders only the
// block still growing, not the whole answer again.
import { memo, useMemo, useRef } from 'react';
import { renderMarkdown } from '../../editor/renderMarkdown';
import '../../editor/markdown.css';
import { answerBlockSplitter, type AnswerBlockSplitter } from './answerBlocks';

export function AnswerMarkdown({ text }: { text: string }) {
  const splitter = useRef<AnswerBlockSplitter | null>(null);
  splitter.current ??= answerBlockSplitter();
  const blocks = splitter.current(text);
  return (
    <div className="md-body task-chat-answer">
      {blocks.map((block, index) => (
        <AnswerBlock key={index} source={block} />
      ))}
    </div>
  );
}

const AnswerBlock = memo(function AnswerBlock({ source }: { source: string }) {
  const html = useMemo(() => renderMarkdown(source), [source]);
  return <div className="task-chat-answer-block" dangerouslySetInnerHTML={{ __html: html }} />;
});
