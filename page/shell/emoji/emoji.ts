// The emoji the picker offers, and how names are split into plain text and
// emoji as the user sees them (flags, skin tones and joined sequences count
// as one).

export const EMOJI_CATEGORIES: readonly { label: string; emoji: readonly string[] }[] = [
  { label: '추천', emoji: [...'⭐ 🌟 ✨ 🔥 💡 🎯 🚀 ❤️ 👍 ✅ 📌 📍 📅 ⏰ 📝 💰 🏠 🔑 ⚙️ 🎉 🧭 ⚡ 🔔 💎'.split(' ')] },
  { label: '표정', emoji: [...'😀 😄 😊 🙂 😉 😍 🤩 😎 🤔 😅 😂 🥲 🙃 😇 🤗 🥳 😴 😤 🤯 😭 😱 😷 🤒 🫡'.split(' ')] },
  { label: '사물', emoji: [...'📚 📖 ✏️ 🖊️ 📎 📁 📂 🗂️ 🗓️ 💻 🖥️ 📱 ⌨️ 💾 📷 🎧 📺 🔋 🔌 🛠️ 🔧 🔨 🧰 📦'.split(' ')] },
  { label: '활동', emoji: [...'⚽ 🏀 🏃 🚴 🏋️ 🧘 🎮 🎲 🎸 🎹 🎤 🎬 🎨 ✈️ 🚗 🚌 ⛺ 🏖️ 🎣 🛒 🏆 🥇 🎟️ 🎳'.split(' ')] },
  { label: '음식', emoji: [...'☕ 🍵 🥤 🍺 🍷 🍎 🍌 🍇 🍓 🥑 🍞 🥐 🍕 🍔 🍟 🍜 🍣 🍙 🍚 🍗 🥗 🍰 🍪 🍫'.split(' ')] },
  { label: '자연', emoji: [...'🌱 🌿 🍀 🌳 🌸 🌻 🍁 ☀️ 🌙 🌈 ☁️ ❄️ 🌊 🐶 🐱 🐰 🐻 🐼 🦊 🐢 🐟 🦋 🐝 🌍'.split(' ')] },
];

/** One emoji as seen: a flag pair or a pictograph, with optional tone and FE0F, then ZWJ continuations. */
export const EMOJI_SEQUENCE =
  /(?:\p{Regional_Indicator}{2}|\p{Extended_Pictographic})[\u{1F3FB}-\u{1F3FF}]?\uFE0F?(?:\u200D\p{Extended_Pictographic}[\u{1F3FB}-\u{1F3FF}]?\uFE0F?)*/gu;

export interface TextPiece {
  text: string;
  emoji: boolean;
}

/** The text cut into plain pieces and emoji sequences, in order. */
export function splitEmoji(text: string): TextPiece[] {
  const pieces: TextPiece[] = [];
  let at = 0;
  for (const match of text.matchAll(EMOJI_SEQUENCE)) {
    const start = match.index ?? 0;
    if (start > at) pieces.push({ text: text.slice(at, start), emoji: false });
    pieces.push({ text: match[0], emoji: true });
    at = start + match[0].length;
  }
  if (at < text.length) pieces.push({ text: text.slice(at), emoji: false });
  return pieces;
}

export const PICKER_WIDTH = 272;
const EDGE = 8;

/** The popup's fixed position: 4 px below the button, its left edge held inside the window. */
export function pickerPosition(button: { left: number; bottom: number }, windowWidth: number): { left: number; top: number } {
  const left = Math.max(EDGE, Math.min(button.left, windowWidth - PICKER_WIDTH - EDGE));
  return { left, top: button.bottom + 4 };
}
