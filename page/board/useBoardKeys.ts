// Keyboard and pointer helpers of the board: the space bar that makes the
// board pan-ready, presses outside an open panel or menu, and Escape on an
// open menu.
import { useEffect, useState } from 'react';
import { isEditableTarget } from '../shell/keys';

/** True while the space bar is held outside any text field; released keys and a lost focus end it. */
export function useSpaceHeld(): boolean {
  const [held, setHeld] = useState(false);
  useEffect(() => {
    const down = (event: KeyboardEvent) => {
      if (event.code !== 'Space' || isEditableTarget(event.target) || isEditableTarget(document.activeElement)) return;
      event.preventDefault();
      setHeld(true);
    };
    const up = (event: KeyboardEvent) => {
      if (event.code === 'Space') setHeld(false);
    };
    const blur = () => setHeld(false);
    window.addEventListener('keydown', down);
    window.addEventListener('keyup', up);
    window.addEventListener('blur', blur);
    return () => {
      window.removeEventListener('keydown', down);
      window.removeEventListener('keyup', up);
      window.removeEventListener('blur', blur);
    };
  }, []);
  return held;
}

/** Calls `onOutside` on a press anywhere outside the elements the selector matches, while `active`. */
export function useOutsidePress(active: boolean, inside: string, onOutside: () => void): void {
  useEffect(() => {
    if (!active) return;
    const onPress = (event: PointerEvent) => {
      if (event.target instanceof Element && event.target.closest(inside)) return;
      onOutside();
    };
    window.addEventListener('pointerdown', onPress, true);
    return () => window.removeEventListener('pointerdown', onPress, true);
  }, [active, inside, onOutside]);
}

/** Calls `onEscape` on Escape while `active`; the key then goes no further (an editor behind stays open). */
export function useEscapeKey(active: boolean, onEscape: () => void): void {
  useEffect(() => {
    if (!active) return;
    const onKey = (event: KeyboardEvent) => {
      if (event.key !== 'Escape') return;
      event.stopPropagation();
      event.preventDefault();
      onEscape();
    };
    window.addEventListener('keydown', onKey, true);
    return () => window.removeEventListener('keydown', onKey, true);
  }, [active, onEscape]);
}
