// A full item record of the page from the few fields a test gives.
import type { ProjectItem } from '../../page/data/dataApi';

/** A full item record from the fields a test gives. */
export function makeItem(fields: Partial<ProjectItem> & { id: number }): ProjectItem {
  return {
    uid: `uid${fields.id}`,
    project_id: 1,
    kind: 'memo',
    title: '',
    content: '',
    completed: false,
    hidden: false,
    favorite: false,
    start_date: null,
    due_date: null,
    sort_order: fields.id,
    pos_x: null,
    pos_y: null,
    user_pos_x: null,
    user_pos_y: null,
    card_w: null,
    card_h: null,
    editor_w: null,
    editor_h: null,
    search_card_count: 0,
    created_at: `2024-01-${String(fields.id).padStart(2, '0')}T09:00:00.000000`,
    updated_at: null,
    ...fields,
  };
}
