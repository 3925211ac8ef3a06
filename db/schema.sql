-- The bot's tables. Safe to apply again: every statement is idempotent.

CREATE TABLE IF NOT EXISTS users (
  id bigserial PRIMARY KEY,
  user_id bigint NOT NULL UNIQUE,
  stage text NOT NULL DEFAULT 'main'
);
