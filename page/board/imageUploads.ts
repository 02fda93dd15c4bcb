// The text side of image uploads in the card editor: a placeholder stands
// where the image goes until its markdown replaces it.

/** "[이미지 업로드 중… " + six random base-36 characters + "]". */
export function uploadPlaceholder(random: () => number = Math.random): string {
  let tag = '';
  for (let i = 0; i < 6; i++) tag += Math.floor(random() * 36).toString(36);
  return `[이미지 업로드 중… ${tag}]`;
}

/** The text without the placeholder of a failed upload, and without the blank lines it leaves. */
export function removePlaceholder(text: string, placeholder: string): string {
  return text.replace(placeholder, '').replace(/\n{3,}/g, '\n\n');
}

export function imageFilesOf(items: DataTransferItemList): File[] {
  return Array.from(items)
    .filter((item) => item.kind === 'file')
    .map((item) => item.getAsFile())
    .filter((file): file is File => file !== null);
}
