-- The bot's first tables. Safe to apply again: every statement is idempotent.

CREATE TABLE IF NOT EXISTS users (
  id bigserial PRIMARY KEY,
  user_id bigint NOT NULL UNIQUE,
  stage text NOT NULL DEFAULT 'main'
);

-- Classes and their students. The unique (id, user_id) pair lets students
-- point at a class together with its owner: a student can only join a class
-- its own user owns, and a removed class takes its students with it.
CREATE TABLE IF NOT EXISTS classes (
  id bigserial PRIMARY KEY,
  name text NOT NULL,
  grade bigint NOT NULL,
  user_id bigint NOT NULL,
  CONSTRAINT classes_id_user_id_key UNIQUE (id, user_id)
);
CREATE INDEX IF NOT EXISTS classes_user_id_id_idx ON classes (user_id, id);

-- template_id and points are no longer written (points live with each
-- assessment); the columns stay for a database an older bot may still read.
CREATE TABLE IF NOT EXISTS students (
  id bigserial PRIMARY KEY,
  name text NOT NULL,
  class_id bigint NOT NULL,
  points jsonb,
  template_id bigint NOT NULL DEFAULT 0,
  created_at timestamptz NOT NULL DEFAULT now(),
  user_id bigint NOT NULL,
  CONSTRAINT students_class_fkey FOREIGN KEY (class_id, user_id)
    REFERENCES classes (id, user_id) ON DELETE CASCADE
);
CREATE INDEX IF NOT EXISTS students_class_id_user_id_id_idx ON students (class_id, user_id, id);

-- Templates: a name and a header of grade, quarter and exam type first; the
-- criteria (a JSON array of strings) stay NULL until the second step stores
-- them. class_id is no longer read or written.
CREATE TABLE IF NOT EXISTS templates (
  id bigserial PRIMARY KEY,
  name text NOT NULL,
  class_id bigint NOT NULL DEFAULT 0,
  user_id bigint NOT NULL,
  header text[] NOT NULL,
  criteria jsonb
);
CREATE INDEX IF NOT EXISTS templates_user_id_id ON templates (user_id, id);

-- The last update each bot took from Telegram, written in the same
-- transaction as what the update changes. Telegram delivers every update again until a poll confirms it, so
-- after an abrupt end the next start sees the updates already taken once
-- more and skips them instead of applying them twice. One row per bot (its
-- id from getMe): bots that share a database never read each other's record.
CREATE TABLE IF NOT EXISTS taken_updates (
  bot_id bigint PRIMARY KEY,
  update_id bigint NOT NULL,
  taken_at timestamptz NOT NULL DEFAULT now()
);

-- The single record of earlier versions belonged to no bot in particular and
-- could silence one bot with another's numbers. A clean stop confirms every
-- update it took, so nothing is lost with it.
DROP TABLE IF EXISTS taken_update;
