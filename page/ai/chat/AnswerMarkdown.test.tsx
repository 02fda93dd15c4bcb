// @vitest-environment jsdom
// The answer view while its text grows: a complete block keeps its elements
// (it is not rendered again), the growing block follows the text, and the
// view shows what rendering the whole text at once shows.
import { act } from 'react';
import { expect, test } from 'vitest';
import { useReactRoot } from '../../../tests/support/reactRoot';
import { renderMarkdown } from '../../editor/renderMarkdown';
import { AnswerMarkdown } from './AnswerMarkdown';

const view = useReactRoot();

test('a growing answer renders only its last block again; the whole shows as one rendering would', () => {
  const show = (text: string) => act(() => view.root.render(<AnswerMarkdown text={text} />));
  const blocks = () => [...view.container.querySelectorAll('.task-chat-answer-block')];
  const shown = () => blocks().map((block) => block.innerHTML).join('');
  let text = '';
  let kept: Element[] = [];
  for (const more of ['## 첫 절\n\n첫 문단의 **굵은** 말.\n\n- 하나\n- 둘\n\n', '둘째 문단이 자', '라는 중\n\n```js\nlet a = 1;\n', '```\n\n끝.\n']) {
    text += more;
    show(text);
    expect(shown()).toBe(renderMarkdown(text));
    const complete = blocks().slice(0, -1).flatMap((block) => [...block.children]);
    complete.slice(0, kept.length).forEach((element, index) => expect(element).toBe(kept[index]));
    kept = complete;
  }
  expect(kept.map((element) => element.tagName)).toEqual(['H2', 'P', 'UL', 'P', 'PRE']);

  show('다른 대화의 답');
  expect(shown()).toBe(renderMarkdown('다른 대화의 답'));
});
