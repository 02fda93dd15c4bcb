// The program's small drawing in the header's title block.
export function AppGlyph() {
  return (
    <svg className="app-glyph" width={20} height={20} viewBox="0 0 24 24" aria-hidden="true">
      <path d="M12 3C10 5.2 4.5 9.5 4.5 14.5 4.5 18.6 7.7 21 12 21s7.5-2.4 7.5-6.5C19.5 9.5 14 5.2 12 3Z" fill="#8a4f28" />
      <path d="M5.2 16.5C7 18.2 9.3 19 12 19s5-.8 6.8-2.5C18.2 19.3 15.7 21 12 21s-6.2-1.7-6.8-4.5Z" fill="#e8cf9a" />
      <ellipse cx={9.2} cy={9} rx={1.2} ry={2} transform="rotate(-24 9.2 9)" fill="rgba(255,255,255,0.35)" />
    </svg>
  );
}
