// Live preview: markup hides itself outside the lines the focused cursor is
// on, so the text reads as rendered while its source stays one keystroke
// away. Computed over the visible part of the syntax tree only; tables are
// left to tablePreview.
import { syntaxTree } from '@codemirror/language';
import { type EditorState, type Range } from '@codemirror/state';
import { Decoration, EditorView, ViewPlugin, type DecorationSet, type ViewUpdate } from '@codemirror/view';
import type { SyntaxNode, SyntaxNodeRef } from '@lezer/common';
import { attachmentAssetUrl } from './attachmentUrl';
import { editorFocus, selectionTouches } from './editorFocus';
import { normalizeExternalUrl } from './externalLinks';
import { ImageWidget } from './imageWidget';
import { BulletWidget, RuleWidget } from './previewWidgets';
import { shownSourceImage, imageUrlAt } from './shownSourceImage';
import { TaskCheckboxWidget } from './taskCheckbox';

const hideMarkup = Decoration.replace({});
const inlineCode = Decoration.mark({ class: 'cm-md-inline-code' });
const quoteLine = Decoration.line({ class: 'cm-md-quoteline' });
const FENCE_START = /(`{3,}|~{3,})/;

interface Preview {
  decorations: DecorationSet;
  /** Ranges replaced by image widgets; the cursor passes each as one unit. */
  images: DecorationSet;
}

class PreviewBuilder {
  private readonly ranges: Range<Decoration>[] = [];
  private readonly images: Range<Decoration>[] = [];
  private readonly seen = new Set<string>();

  constructor(private readonly state: EditorState) {}

  build(view: EditorView): Preview {
    for (const { from, to } of view.visibleRanges) {
      syntaxTree(this.state).iterate({ from, to, enter: (node) => this.enter(node) });
    }
    return { decorations: Decoration.set(this.ranges, true), images: Decoration.set(this.images, true) };
  }

  private add(key: string, range: Range<Decoration>): void {
    if (this.seen.has(key)) return;
    this.seen.add(key);
    this.ranges.push(range);
  }

  private onCursorLine(pos: number): boolean {
    return selectionTouches(this.state, pos);
  }

  /** Hides a range of markup, except on cursor lines. */
  private hide(from: number, to: number): void {
    if (from >= to || this.onCursorLine(from)) return;
    this.add(`h${from}:${to}`, hideMarkup.range(from, to));
  }

  /** Hides a mark together with one space after it. */
  private hideWithSpace(node: SyntaxNodeRef): void {
    const next = this.state.sliceDoc(node.to, node.to + 1);
    this.hide(node.from, next === ' ' ? node.to + 1 : node.to);
  }

  private lineClass(pos: number, className: string): void {
    const line = this.state.doc.lineAt(pos);
    this.add(`l${line.from}:${className}`, Decoration.line({ class: className }).range(line.from));
  }

  private enter(node: SyntaxNodeRef): boolean | void {
    switch (node.name) {
      case 'Table':
        return false;
      case 'HeaderMark':
      case 'QuoteMark':
        this.hideWithSpace(node);
        return;
      case 'EmphasisMark':
      case 'StrikethroughMark':
        this.hide(node.from, node.to);
        return;
      case 'InlineCode':
        this.add(`c${node.from}`, inlineCode.range(node.from, node.to));
        for (const mark of node.node.getChildren('CodeMark')) this.hide(mark.from, mark.to);
        return false;
      case 'Link':
        this.link(node.node);
        return;
      case 'URL':
        this.bareUrl(node.node);
        return;
      case 'ListItem':
        this.listItem(node.node);
        return;
      case 'HorizontalRule':
        if (!this.onCursorLine(node.from))
          this.add(`r${node.from}`, Decoration.replace({ widget: new RuleWidget() }).range(node.from, node.to));
        return;
      case 'Blockquote':
        this.quote(node.node);
        return;
      case 'CodeBlock':
        this.indentedCode(node.node);
        return false;
      case 'FencedCode':
        this.fencedCode(node.node);
        return false;
      case 'Image':
        this.image(node.node);
        return false;
    }
  }

  private link(link: SyntaxNode): void {
    for (const mark of link.getChildren('LinkMark')) this.hide(mark.from, mark.to);
    const url = link.getChild('URL');
    if (!url) return;
    this.hide(url.from, url.to);
    this.linkMark(link, this.state.sliceDoc(url.from, url.to));
  }

  private bareUrl(url: SyntaxNode): void {
    const parent = url.parent?.name;
    if (parent === 'Link' || parent === 'Image') return;
    this.linkMark(url, this.state.sliceDoc(url.from, url.to));
  }

  /** Marks a link to a web address as clickable, outside cursor lines. */
  private linkMark(node: SyntaxNode, target: string): void {
    const url = normalizeExternalUrl(target);
    if (url === null || this.onCursorLine(node.from)) return;
    const mark = Decoration.mark({ class: 'cm-md-link', attributes: { 'data-url': url } });
    this.add(`a${node.from}:${node.to}`, mark.range(node.from, node.to));
  }

  private listItem(item: SyntaxNode): void {
    const listMark = item.getChild('ListMark');
    if (!listMark) return;
    const task = item.getChild('Task');
    if (task) {
      const marker = task.getChild('TaskMarker');
      if (!marker || selectionTouches(this.state, listMark.from, task.to)) return;
      const end = this.state.sliceDoc(marker.to, marker.to + 1) === ' ' ? marker.to + 1 : marker.to;
      const checked = this.state.sliceDoc(marker.from, marker.to).toLowerCase() === '[x]';
      const widget = Decoration.replace({ widget: new TaskCheckboxWidget(checked) });
      this.add(`t${listMark.from}`, widget.range(listMark.from, end));
      return;
    }
    if (item.parent?.name !== 'BulletList' || this.onCursorLine(listMark.from)) return;
    const bullet = Decoration.replace({ widget: new BulletWidget() });
    this.add(`b${listMark.from}`, bullet.range(listMark.from, listMark.to));
  }

  private quote(quote: SyntaxNode): void {
    const { doc } = this.state;
    for (let n = doc.lineAt(quote.from).number; n <= doc.lineAt(quote.to).number; n++) {
      const line = doc.line(n);
      this.add(`q${line.from}`, quoteLine.range(line.from));
    }
  }

  /** Classes of one run of code lines, given by their first and last line numbers. */
  private codeRun(first: number, last: number, lastClass = true): void {
    const { doc } = this.state;
    for (let n = first; n <= last; n++) {
      const pos = doc.line(n).from;
      this.lineClass(pos, 'cm-md-codeblock');
      if (n === first) this.lineClass(pos, 'cm-md-codeblock-first');
      if (n === last && lastClass) this.lineClass(pos, 'cm-md-codeblock-last');
    }
  }

  private indentedCode(block: SyntaxNode): void {
    const { doc } = this.state;
    let runStart = -1;
    const end = doc.lineAt(block.to).number;
    for (let n = doc.lineAt(block.from).number; n <= end + 1; n++) {
      const blank = n > end || doc.line(n).text.trim() === '';
      if (!blank && runStart < 0) runStart = n;
      if (blank && runStart >= 0) {
        this.codeRun(runStart, n - 1);
        runStart = -1;
      }
    }
  }

  private fencedCode(block: SyntaxNode): void {
    const { doc } = this.state;
    const first = doc.lineAt(block.from);
    const last = doc.lineAt(block.to);
    this.codeRun(first.number, last.number, last.number > first.number);
    if (selectionTouches(this.state, block.from, block.to)) return;
    const fence = FENCE_START.exec(first.text);
    if (!fence) return;
    this.hide(first.from + fence.index, first.to);
    if (last.number > first.number) {
      const closing = last.text.trim();
      if (closing.length >= 3 && closing === fence[1][0].repeat(closing.length)) this.hide(last.from, last.to);
    }
  }

  private image(image: SyntaxNode): void {
    const url = imageUrlAt(this.state, image);
    if (url === null) return;
    if (url === this.state.field(shownSourceImage, false) && this.onCursorLine(image.from)) return;
    const marks = image.getChildren('LinkMark');
    const alt = marks.length >= 2 ? this.state.sliceDoc(marks[0].to, marks[1].from) : '';
    const urls = attachmentAssetUrl(url) ?? { display: url, original: url };
    const markup = this.state.sliceDoc(image.from, image.to);
    // A plugin may not replace line breaks; such rare markup stays text.
    if (markup.includes('\n')) return;
    const widget = Decoration.replace({ widget: new ImageWidget({ url, alt, ...urls, markup }) });
    const range = widget.range(image.from, image.to);
    this.add(`i${image.from}`, range);
    this.images.push(range);
  }
}

export const livePreview = ViewPlugin.fromClass(
  class {
    preview: Preview;

    constructor(view: EditorView) {
      this.preview = new PreviewBuilder(view.state).build(view);
    }

    update(update: ViewUpdate) {
      const { state, startState } = update;
      if (
        update.docChanged ||
        update.selectionSet ||
        update.viewportChanged ||
        startState.field(editorFocus, false) !== state.field(editorFocus, false) ||
        startState.field(shownSourceImage, false) !== state.field(shownSourceImage, false) ||
        syntaxTree(startState) !== syntaxTree(state)
      ) {
        this.preview = new PreviewBuilder(state).build(update.view);
      }
    }
  },
  {
    decorations: (plugin) => plugin.preview.decorations,
    provide: (plugin) =>
      EditorView.atomicRanges.of((view) => view.plugin(plugin)?.preview.images ?? Decoration.none),
  },
);
