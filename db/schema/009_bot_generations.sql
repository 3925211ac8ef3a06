-- Which process of a bot may write. A process that takes the bot's lock
-- raises the bot's generation, and every update's transaction begins with
-- markbot_fence, which fails (SQLSTATE MBF01) unless the generation that
-- process raised is still the bot's: a process that lost its lock without
-- noticing (its session killed behind a network partition) commits nothing
-- once another process took over. The row lock taken there makes the taker's
-- raise wait for a transaction of the old holder in flight, so the taker
-- reads what that transaction wrote.
CREATE TABLE IF NOT EXISTS bot_generations (
  bot_id bigint PRIMARY KEY,
  generation bigint NOT NULL
);

CREATE OR REPLACE FUNCTION markbot_fence(bot bigint, expected bigint) RETURNS void
LANGUAGE plpgsql AS $$
BEGIN
  PERFORM 1 FROM bot_generations WHERE bot_id = bot AND generation = expected FOR SHARE;
  IF NOT FOUND THEN
    RAISE EXCEPTION 'another process of bot % took over', bot USING ERRCODE = 'MBF01';
  END IF;
END
$$;
