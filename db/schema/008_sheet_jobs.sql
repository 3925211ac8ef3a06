-- The documents teachers asked for and were not given yet: a mark sheet or
-- the school's summary, written in the same transaction as the update that
-- asks for it, and removed once a worker has sent it, or told the teacher why
-- it could not. A job left by a process that ended is carried out after the
-- next start. A teacher's jobs are carried out in the order of their ids.
-- language is the teacher's when they asked; job holds what to deliver.
CREATE TABLE IF NOT EXISTS sheet_jobs (
  id bigserial PRIMARY KEY,
  bot_id bigint NOT NULL,
  user_id bigint NOT NULL,
  language text NOT NULL,
  job jsonb NOT NULL,
  created_at timestamptz NOT NULL DEFAULT now()
);
CREATE INDEX IF NOT EXISTS sheet_jobs_bot_id_id_idx ON sheet_jobs (bot_id, id);
CREATE INDEX IF NOT EXISTS sheet_jobs_user_id_idx ON sheet_jobs (user_id);
