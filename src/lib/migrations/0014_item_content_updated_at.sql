-- Time of the last change of title, body, completion or kind; existing cards
-- start from their last update.
ALTER TABLE project_items ADD COLUMN content_updated_at TEXT;
UPDATE project_items SET content_updated_at = updated_at;
