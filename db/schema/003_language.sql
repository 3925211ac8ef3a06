-- The language a teacher is spoken to in: "en", "ru" or "kk", set at
-- registration from the Telegram app's language and changed by /language.
-- NULL for a teacher registered before, who gets the deployment's default.
ALTER TABLE users ADD COLUMN IF NOT EXISTS language text;
