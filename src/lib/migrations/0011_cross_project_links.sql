-- Links between cards of different folders, and where a linked card of
-- another folder stands on the viewing folder's board.
CREATE TABLE cross_project_links (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    from_item_id INTEGER NOT NULL REFERENCES project_items(id) ON DELETE CASCADE,
    to_item_id INTEGER NOT NULL REFERENCES project_items(id) ON DELETE CASCADE,
    created_at TEXT NOT NULL DEFAULT (datetime('now','localtime')),
    UNIQUE (from_item_id, to_item_id)
);
CREATE INDEX idx_cross_links_from ON cross_project_links(from_item_id);
CREATE INDEX idx_cross_links_to ON cross_project_links(to_item_id);

CREATE TABLE cross_link_positions (
    project_id INTEGER NOT NULL REFERENCES projects(id) ON DELETE CASCADE,
    item_id INTEGER NOT NULL REFERENCES project_items(id) ON DELETE CASCADE,
    pos_x REAL NOT NULL,
    pos_y REAL NOT NULL,
    updated_at TEXT NOT NULL DEFAULT (datetime('now','localtime')),
    PRIMARY KEY (project_id, item_id)
);
