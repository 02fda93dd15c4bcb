// The second line of an item row: its content without checklist markers.

const CHECKLIST_MARKER = /^[ \t]*(?:[-*][ \t]*)?\[[ xX]\][ \t]*/gm;

export function itemPreview(content: string): string {
  return content.replace(CHECKLIST_MARKER, '').slice(0, 60);
}
