-- The names a teacher's class-list file gave, shown to the teacher and
-- waiting for "Add" before any pupil is stored. A teacher has at most one
-- list; a newer one replaces it. Its id is the update that carried the file,
-- and its buttons carry that id, so a press on an older list finds nothing.
-- names: a JSON array of the names in the file's order.
CREATE TABLE IF NOT EXISTS listed_pupils (
  user_id bigint PRIMARY KEY,
  id bigint NOT NULL,
  class_id bigint NOT NULL,
  names jsonb NOT NULL,
  created_at timestamptz NOT NULL DEFAULT now()
);
