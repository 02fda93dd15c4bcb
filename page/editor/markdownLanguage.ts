// The editor's markdown: the GitHub-flavoured variant without setext
// headings (only "#" headings exist, as in renderMarkdown), with HTML, CSS
// and JavaScript highlighted inside fenced code.
import { css } from '@codemirror/lang-css';
import { html } from '@codemirror/lang-html';
import { javascript } from '@codemirror/lang-javascript';
import { markdown, markdownLanguage } from '@codemirror/lang-markdown';
import { LanguageDescription, type LanguageSupport } from '@codemirror/language';

const codeLanguages = [
  LanguageDescription.of({ name: 'HTML', alias: ['html', 'htm', 'xhtml'], support: html() }),
  LanguageDescription.of({ name: 'CSS', alias: ['css'], support: css() }),
  LanguageDescription.of({
    name: 'JavaScript',
    alias: ['javascript', 'js', 'jsx', 'mjs', 'cjs'],
    support: javascript({ jsx: true }),
  }),
  LanguageDescription.of({
    name: 'TypeScript',
    alias: ['typescript', 'ts', 'tsx'],
    support: javascript({ jsx: true, typescript: true }),
  }),
];

export function markdownSupport(): LanguageSupport {
  return markdown({ base: markdownLanguage, codeLanguages, extensions: [{ remove: ['SetextHeading'] }] });
}
