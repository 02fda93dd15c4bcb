// @vitest-environment jsdom
import { expect, test } from 'vitest';
import { readableText } from './pageText';

test.each([
  ['a heading and its paragraph, written without a blank between them', '<h1>페이지 /a</h1><p>본문 발췌 하나</p>', '페이지 /a\n본문 발췌 하나'],
  ['inline elements stay within their line', '<p>가<b>나</b><a href="#">다</a> 라</p>', '가나다 라'],
  ['the source layout collapses to one space; blocks nested and empty add no blank lines', '<div>\n  <div><p>  하나\n   둘 </p></div>\n\n<div></div><p>셋</p></div>', '하나 둘\n셋'],
  ['list items, line breaks and rules', '<ul><li>첫째</li><li>둘째</li></ul>끝<br>다음<hr>마지막', '첫째\n둘째\n끝\n다음\n마지막'],
  ['table cells apart, rows on their own lines', '<table><tr><th>이름</th><th>값</th></tr><tr><td>가</td><td>1</td></tr></table>', '이름 값\n가 1'],
  ['navigation, scripts and styles left out', '<nav>메뉴</nav><header>머리</header><main><p>본문</p><script>글</script><style>p{}</style></main><footer>끝</footer>', '본문'],
  ['no text at all', '<div><br></div>', ''],
])('%s', (_name, html, expected) => {
  expect(readableText(html)).toBe(expected);
});
