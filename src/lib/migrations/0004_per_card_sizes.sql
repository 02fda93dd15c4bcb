-- Size of each card and of its editor; null means the standard size.
ALTER TABLE project_items ADD COLUMN card_w INTEGER;
ALTER TABLE project_items ADD COLUMN card_h INTEGER;
ALTER TABLE project_items ADD COLUMN editor_w INTEGER;
ALTER TABLE project_items ADD COLUMN editor_h INTEGER;
