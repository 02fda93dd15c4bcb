-- Favourite cards (0/1).
ALTER TABLE project_items ADD COLUMN favorite INTEGER NOT NULL DEFAULT 0;
