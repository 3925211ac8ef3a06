-- The teacher's name as their Telegram profile gives it (first and last
-- name), kept up to date from their messages and presses, for the head
-- teachers' summary of the school. Empty until the teacher writes to a bot
-- of this version. It goes with the teacher's row.
ALTER TABLE users ADD COLUMN IF NOT EXISTS name text NOT NULL DEFAULT '';
