// @vitest-environment jsdom
// Dialogs drawn over a page of their own buttons: Tab goes round inside the
// newest open dialog, and closing one gives the focus back to its opener.
import { act, StrictMode, type ReactNode } from 'react';
import { expect, test } from 'vitest';
import { useReactRoot } from '../../tests/support/reactRoot';
import { useFocusTrap } from './useFocusTrap';

const view = useReactRoot();

function Dialog({ name, children, active = true }: { name: string; children: ReactNode; active?: boolean }) {
  const ref = useFocusTrap<HTMLDivElement>(active);
  return (
    <div ref={ref} role="dialog" aria-label={name} tabIndex={-1}>
      {children}
    </div>
  );
}

interface PageProps {
  feedback?: boolean;
  confirm?: boolean;
  trapping?: boolean;
}

/** A header button and a text field behind the dialogs; the confirm stands above the feedback dialog. */
function Page({ feedback = false, confirm = false, trapping = true }: PageProps) {
  return (
    <>
      <button id="opener">요청</button>
      <input id="behind" />
      {feedback && (
        <Dialog name="feedback" active={trapping}>
          <button id="inspect">찾기</button>
          <button id="gone" hidden>
            숨김
          </button>
          <span style={{ display: 'none' }}>
            <button id="undrawn">안 보임</button>
          </span>
          <textarea id="text" autoFocus />
          <button id="off" disabled>
            꺼짐
          </button>
          <a id="link" href="#x">
            링크
          </a>
          <div id="skipped" tabIndex={-1} />
          <button id="send">보내기</button>
        </Dialog>
      )}
      {confirm && (
        <Dialog name="confirm">
          <button id="cancel">취소</button>
          <button id="accept">삭제</button>
        </Dialog>
      )}
    </>
  );
}

const byId = (id: string) => document.getElementById(id)!;
const focused = () => document.activeElement?.id || document.activeElement?.tagName;
const show = (props: PageProps) => act(async () => view.root.render(<Page {...props} />));

function tab(shift = false): boolean {
  const event = new KeyboardEvent('keydown', { key: 'Tab', shiftKey: shift, bubbles: true, cancelable: true });
  (document.activeElement ?? document.body).dispatchEvent(event);
  return event.defaultPrevented;
}

/** Opens the feedback dialog the way a click on the header button does: the button has the focus first. */
async function openFeedback(props: PageProps = {}) {
  await show({});
  byId('opener').focus();
  await show({ feedback: true, ...props });
}

test('Tab and Shift+Tab go round the stops of the dialog, skipping hidden, disabled and unreachable ones', async () => {
  await openFeedback();
  expect(focused()).toBe('text');
  const forward = ['link', 'send', 'inspect', 'text'].map(() => (tab(), focused()));
  expect(forward).toEqual(['link', 'send', 'inspect', 'text']);
  const back = ['inspect', 'send', 'link', 'text'].map(() => (tab(true), focused()));
  expect(back).toEqual(['inspect', 'send', 'link', 'text']);
});

test.each([
  ['the dialog frame', () => byId('skipped').parentElement!.focus(), false, 'inspect'],
  ['the dialog frame, backwards', () => byId('skipped').parentElement!.focus(), true, 'send'],
  ['a focusable element that is no stop', () => byId('skipped').focus(), false, 'send'],
  ['nothing', () => (document.activeElement as HTMLElement).blur(), false, 'inspect'],
  ['a field behind the dialog', () => byId('behind').focus(), true, 'send'],
])('from %s the focus goes into the dialog', async (_name, place, shift, expected) => {
  await openFeedback();
  place();
  expect(tab(shift)).toBe(true);
  expect(focused()).toBe(expected);
});

test('closing gives the focus back to the opener, but leaves it where the user put it outside', async () => {
  await openFeedback();
  await show({});
  expect(focused()).toBe('opener');

  await openFeedback();
  byId('behind').focus();
  await show({});
  expect(focused()).toBe('behind');
});

test('only the newest dialog holds Tab; closing it returns the focus into the dialog below', async () => {
  await openFeedback();
  byId('send').focus();
  await show({ feedback: true, confirm: true });
  byId('cancel').focus();
  expect([tab(), focused(), tab(), focused()]).toEqual([true, 'accept', true, 'cancel']);
  await show({ feedback: true });
  expect(focused()).toBe('send');
  tab();
  expect(focused()).toBe('inspect');
  await show({});
  expect(focused()).toBe('opener');
  expect(tab()).toBe(false);
});

test('a dialog that is not active holds nothing and gives nothing back', async () => {
  await openFeedback({ trapping: false });
  byId('send').focus();
  expect(tab()).toBe(false);
  await show({});
  expect(focused()).toBe('BODY');
});

test('a development remount keeps the focus in the dialog and still knows the opener', async () => {
  const strict = (props: PageProps) =>
    act(async () =>
      view.root.render(
        <StrictMode>
          <Page {...props} />
        </StrictMode>,
      ),
    );
  await strict({});
  byId('opener').focus();
  await strict({ feedback: true });
  expect(focused()).toBe('text');
  tab(true);
  expect(focused()).toBe('inspect');
  await strict({});
  expect(focused()).toBe('opener');
});

test('a preview without stops keeps Tab on its own frame', async () => {
  function Lightbox() {
    const ref = useFocusTrap<HTMLDivElement>();
    return <div ref={ref} id="lightbox" tabIndex={-1} />;
  }
  await act(async () => view.root.render(<Lightbox />));
  expect(tab()).toBe(true);
  expect(focused()).toBe('lightbox');
});
