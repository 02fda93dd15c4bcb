// A name drawn with each emoji in its own element, so emoji sit at a size
// that matches the text around them.
import { splitEmoji } from './emoji';
import './emoji.css';

export function EmojiText({ text }: { text: string }) {
  const pieces = splitEmoji(text);
  if (!pieces.some((piece) => piece.emoji)) return <>{text}</>;
  return (
    <>
      {pieces.map((piece, index) =>
        piece.emoji ? (
          <span key={index} className="emoji-in-text">
            {piece.text}
          </span>
        ) : (
          piece.text
        ),
      )}
    </>
  );
}
