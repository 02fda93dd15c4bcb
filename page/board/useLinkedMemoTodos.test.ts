import { expect, test } from 'vitest';
import { linkedMemosText } from './useLinkedMemoTodos';

test('the linked memos go to the AI under their titles, an untitled one as "(제목 없음)", separated by blank lines', () => {
  expect(linkedMemosText([{ title: '회의', content: '예산 검토' }, { title: '', content: '' }])).toBe('## 회의\n예산 검토\n\n## (제목 없음)\n');
});
