-- Folders (nested through parent_id), their memo and to-do cards, and the
-- dependency edges between cards of one folder.
CREATE TABLE projects (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    name TEXT NOT NULL DEFAULT '',
    description TEXT,
    status TEXT NOT NULL DEFAULT 'active',
    color TEXT,
    parent_id INTEGER REFERENCES projects(id) ON DELETE CASCADE,
    sort_order INTEGER NOT NULL DEFAULT 0,
    collapsed INTEGER NOT NULL DEFAULT 0,
    created_at TEXT NOT NULL DEFAULT (datetime('now','localtime')),
    updated_at TEXT NOT NULL DEFAULT (datetime('now','localtime'))
);

CREATE TABLE project_items (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    project_id INTEGER NOT NULL REFERENCES projects(id) ON DELETE CASCADE,
    kind TEXT NOT NULL DEFAULT 'todo',
    title TEXT NOT NULL DEFAULT '',
    content TEXT NOT NULL DEFAULT '',
    completed INTEGER NOT NULL DEFAULT 0,
    hidden INTEGER NOT NULL DEFAULT 0,
    summary TEXT,
    start_date TEXT,
    due_date TEXT,
    sort_order INTEGER NOT NULL DEFAULT 0,
    pos_x REAL,
    pos_y REAL,
    user_pos_x REAL,
    user_pos_y REAL,
    created_at TEXT NOT NULL DEFAULT (datetime('now','localtime')),
    updated_at TEXT NOT NULL DEFAULT (datetime('now','localtime'))
);
CREATE INDEX idx_project_items_project_id ON project_items(project_id);

CREATE TABLE project_item_deps (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    from_item_id INTEGER NOT NULL REFERENCES project_items(id) ON DELETE CASCADE,
    to_item_id INTEGER NOT NULL REFERENCES project_items(id) ON DELETE CASCADE,
    created_at TEXT NOT NULL DEFAULT (datetime('now','localtime')),
    UNIQUE (from_item_id, to_item_id)
);
CREATE INDEX idx_project_item_deps_to ON project_item_deps(to_item_id);
