// The layouts a memo is printed and photographed from: its title as a
// heading and its rendered body, in the document body outside the window's
// frame. The print layout shows only in print media; the image layout lies
// far left of the window, where html2canvas can still draw it.
import type { Ref } from 'react';
import { createPortal } from 'react-dom';
import { preserveBlankLines } from '../editor/blankLines';
import { MarkdownView } from '../editor/MarkdownView';
import type { MemoJob } from './memoExport';

function MemoBody({ job }: { job: MemoJob }) {
  return (
    <>
      {job.title && <h1>{job.title}</h1>}
      <MarkdownView text={preserveBlankLines(job.content)} />
    </>
  );
}

export function MemoPrintLayout({ job }: { job: MemoJob }) {
  return createPortal(
    <div className="note-print-area">
      <MemoBody job={job} />
    </div>,
    document.body,
  );
}

export function MemoShotLayout({ job, layoutRef }: { job: MemoJob; layoutRef: Ref<HTMLDivElement> }) {
  return createPortal(
    <div className="note-shot-area" ref={layoutRef}>
      <MemoBody job={job} />
    </div>,
    document.body,
  );
}
