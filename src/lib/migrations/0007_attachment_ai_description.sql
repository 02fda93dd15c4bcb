-- A description of the image written by the AI features.
ALTER TABLE attachments ADD COLUMN description TEXT;
