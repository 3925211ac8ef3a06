-- Points a teacher typed during score entry that wait for a press, kept
-- between updates: one line's points for one of several pupils of a name
-- (candidates), or a whole class's table to save or cancel. A teacher has at
-- most one; a newer one replaces it. Its id is the update that made it, and
-- its buttons carry that id, so a press on an older one finds nothing.
-- entries: [[position, [points...]], [position, null]], null for absent.
CREATE TABLE IF NOT EXISTS waiting_points (
  user_id bigint PRIMARY KEY,
  id bigint NOT NULL,
  assessment_id bigint NOT NULL,
  candidates jsonb NOT NULL DEFAULT '[]',
  entries jsonb NOT NULL,
  CONSTRAINT waiting_points_assessment_fkey FOREIGN KEY (assessment_id, user_id)
    REFERENCES assessments (id, user_id) ON DELETE CASCADE
);
