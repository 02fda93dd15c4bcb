// A small button that opens a grid of emoji; each click hands one emoji to
// `onPick` and leaves the popup open. Presses inside never take the focus
// from the field being edited.
import { Smile } from 'lucide-react';
import { useEffect, useRef, useState, type MouseEvent } from 'react';
import { createPortal } from 'react-dom';
import { EMOJI_CATEGORIES, pickerPosition } from './emoji';
import './emoji.css';

export interface EmojiPickerProps {
  onPick(emoji: string): void;
  title?: string;
  size?: number;
}

const keepFocus = (event: MouseEvent) => event.preventDefault();

export function EmojiPicker({ onPick, title = '이모지 삽입', size = 14 }: EmojiPickerProps) {
  const [position, setPosition] = useState<{ left: number; top: number } | null>(null);
  const [category, setCategory] = useState(0);
  const button = useRef<HTMLButtonElement>(null);
  const popup = useRef<HTMLDivElement>(null);
  const open = position !== null;

  useEffect(() => {
    if (!open) return;
    const onPress = (event: PointerEvent) => {
      const target = event.target as Node;
      if (!button.current?.contains(target) && !popup.current?.contains(target)) setPosition(null);
    };
    const onKey = (event: KeyboardEvent) => {
      if (event.key === 'Escape') setPosition(null);
    };
    document.addEventListener('pointerdown', onPress, true);
    window.addEventListener('keydown', onKey);
    return () => {
      document.removeEventListener('pointerdown', onPress, true);
      window.removeEventListener('keydown', onKey);
    };
  }, [open]);

  const toggle = () => {
    if (open || !button.current) {
      setPosition(null);
      return;
    }
    setPosition(pickerPosition(button.current.getBoundingClientRect(), window.innerWidth));
  };

  return (
    <>
      <button ref={button} type="button" className="emoji-picker-btn" title={title} onMouseDown={keepFocus} onClick={toggle}>
        <Smile size={size} />
      </button>
      {position &&
        createPortal(
          <div ref={popup} className="emoji-picker-popup" style={position} onMouseDown={keepFocus}>
            <div className="emoji-picker-tabs">
              {EMOJI_CATEGORIES.map(({ label }, index) => (
                <button
                  key={label}
                  type="button"
                  className={index === category ? 'active' : undefined}
                  onClick={() => setCategory(index)}
                >
                  {label}
                </button>
              ))}
            </div>
            <div className="emoji-picker-grid">
              {EMOJI_CATEGORIES[category].emoji.map((emoji) => (
                <button key={emoji} type="button" className="emoji-picker-cell" aria-label={`이모지 ${emoji} 넣기`} onClick={() => onPick(emoji)}>
                  {emoji}
                </button>
              ))}
            </div>
          </div>,
          document.body,
        )}
    </>
  );
}
