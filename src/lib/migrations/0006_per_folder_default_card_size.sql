-- Size given to new cards of a folder; null means the standard size.
ALTER TABLE projects ADD COLUMN default_card_w INTEGER;
ALTER TABLE projects ADD COLUMN default_card_h INTEGER;
