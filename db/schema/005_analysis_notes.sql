-- The teacher's notes that go with an assessment's results analysis: the
-- difficulties the pupils had, their causes and the planned correction work.
-- Empty: not written. They belong to the assessment and go with it.
ALTER TABLE assessments ADD COLUMN IF NOT EXISTS difficulties text NOT NULL DEFAULT '';
ALTER TABLE assessments ADD COLUMN IF NOT EXISTS causes text NOT NULL DEFAULT '';
ALTER TABLE assessments ADD COLUMN IF NOT EXISTS correction text NOT NULL DEFAULT '';
