// The writable fields of folders and items, as callers of the data API give them.

export interface ProjectFields {
  uid?: string;
  name?: string;
  description?: string | null;
  status?: string;
  color?: string | null;
  parent_id?: number | null;
  sort_order?: number;
  collapsed?: boolean;
  default_card_w?: number | null;
  default_card_h?: number | null;
  updated_at?: string;
}

export interface ItemFields {
  uid?: string;
  kind?: string;
  title?: string;
  content?: string;
  completed?: boolean;
  hidden?: boolean;
  favorite?: boolean;
  summary?: string | null;
  start_date?: string | null;
  due_date?: string | null;
  sort_order?: number;
  pos_x?: number | null;
  pos_y?: number | null;
  user_pos_x?: number | null;
  user_pos_y?: number | null;
  card_w?: number | null;
  card_h?: number | null;
  editor_w?: number | null;
  editor_h?: number | null;
  updated_at?: string;
}
