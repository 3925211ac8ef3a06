-- A whole class's table waiting for Save remembers the row at which its
-- plain rows stopped, so that the next part of a long paste, which Telegram
-- delivers as several messages, continues at the right pupil. -1 marks a
-- table kept before this was recorded (or points waiting for a pupil to be
-- picked): a later message does not extend it. tail is the last line of the
-- last part when it could not be read alone and the part may have been cut
-- inside it; the next part's first line completes it.
ALTER TABLE waiting_points ADD COLUMN IF NOT EXISTS next_row bigint NOT NULL DEFAULT -1;
ALTER TABLE waiting_points ADD COLUMN IF NOT EXISTS tail text NOT NULL DEFAULT '';
