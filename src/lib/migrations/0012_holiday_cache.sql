-- Public holidays per year, as fetched.
CREATE TABLE holiday_cache (
    year INTEGER PRIMARY KEY,
    payload TEXT NOT NULL,
    count INTEGER NOT NULL,
    fetched_at TEXT NOT NULL
);
