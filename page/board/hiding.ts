// Hiding follows dependency edges: a card goes with every card that depends
// on it, directly or further down.

export interface DependencyEdge {
  from_item_id: number;
  to_item_id: number;
}

/** The cards reachable from `startId` along edges from → to, each once, without the start. */
export function dependentsOf(startId: number, deps: readonly DependencyEdge[]): number[] {
  const next = new Map<number, number[]>();
  for (const dep of deps) next.set(dep.from_item_id, [...(next.get(dep.from_item_id) ?? []), dep.to_item_id]);
  const seen = new Set([startId]);
  const found: number[] = [];
  const stack = [...(next.get(startId) ?? [])];
  while (stack.length) {
    const id = stack.pop()!;
    if (seen.has(id)) continue;
    seen.add(id);
    found.push(id);
    stack.push(...(next.get(id) ?? []));
  }
  return found;
}

/** The hide toast: the card's title, and how many further cards went with it. */
export function hideToastText(title: string, further: number): string {
  const text = `'${title}' 카드가 숨김 처리되었습니다`;
  return further > 0 ? `${text} (연결된 하위 카드 ${further}개 포함)` : text;
}
