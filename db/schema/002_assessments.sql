-- Every use of a template on a class is an assessment of its own, kept with
-- its own points per pupil. An assessment copies what its mark sheet needs of
-- the class and the template (names, header, criteria) and its pupils as they
-- were when it began, so it can be printed again as it was after any of them
-- changed or went: it points at neither with a key.
CREATE TABLE IF NOT EXISTS assessments (
  id bigserial PRIMARY KEY,
  user_id bigint NOT NULL,
  class_id bigint NOT NULL,
  class_name text NOT NULL,
  -- NULL for the points kept before assessments were: their template is unknown.
  template_id bigint,
  template_name text NOT NULL DEFAULT '',
  header text[] NOT NULL DEFAULT '{}',
  criteria jsonb NOT NULL DEFAULT '[]',
  created_at timestamptz NOT NULL DEFAULT now(),
  CONSTRAINT assessments_id_user_id_key UNIQUE (id, user_id)
);
CREATE INDEX IF NOT EXISTS assessments_user_id_id_idx ON assessments (user_id, id);

-- The pupils of an assessment in the order of the class when it began. Points
-- stay NULL until typed; an absent pupil has no points.
CREATE TABLE IF NOT EXISTS assessment_pupils (
  assessment_id bigint NOT NULL,
  user_id bigint NOT NULL,
  position integer NOT NULL,
  name text NOT NULL,
  points jsonb,
  absent boolean NOT NULL DEFAULT false,
  PRIMARY KEY (assessment_id, position),
  CONSTRAINT assessment_pupils_assessment_fkey FOREIGN KEY (assessment_id, user_id)
    REFERENCES assessments (id, user_id) ON DELETE CASCADE
);

-- Points stored before this version move into assessments, and the students
-- keep none (the column stays, unused, for a database an older bot may still
-- read). A score entry in progress goes on as an assessment of its template
-- and class: the points typed in it so far are its first pupils' points, and
-- the stage moves to the assessment's own. Every other stored point becomes
-- one assessment per class, "earlier points" of an unknown template.
DO $$
DECLARE
  dialogue record;
  new_id bigint;
BEGIN
  CREATE TEMP TABLE markbot_dialogues ON COMMIT DROP AS
    SELECT u.user_id, t.id AS template_id, c.id AS class_id, split_part(u.stage, '_', 4)::int AS typed
    FROM users u
    JOIN templates t ON t.user_id = u.user_id
      AND t.id = CASE WHEN split_part(u.stage, '_', 2) ~ '^[+-]?[0-9]{1,18}$'
                      THEN split_part(u.stage, '_', 2)::bigint END
    JOIN classes c ON c.user_id = u.user_id
      AND c.id = CASE WHEN split_part(u.stage, '_', 3) ~ '^[+-]?[0-9]{1,18}$'
                      THEN split_part(u.stage, '_', 3)::bigint END
    WHERE u.stage LIKE 'AddScoresToStudentTemplate\_%'
      AND split_part(u.stage, '_', 4) ~ '^[0-9]{1,9}$'
      AND t.criteria IS NOT NULL;

  -- Earlier points first, leaving out those a dialogue in progress typed.
  FOR dialogue IN
    SELECT DISTINCT c.user_id, c.id, c.name FROM classes c
    JOIN students s ON s.class_id = c.id AND s.user_id = c.user_id
    WHERE s.points IS NOT NULL
    ORDER BY c.id
  LOOP
    INSERT INTO assessments (user_id, class_id, class_name)
    VALUES (dialogue.user_id, dialogue.id, dialogue.name) RETURNING id INTO new_id;
    INSERT INTO assessment_pupils (assessment_id, user_id, position, name, points)
    SELECT new_id, dialogue.user_id, position, name,
           CASE WHEN position >= coalesce(typed, 0) THEN points END
    FROM (SELECT s.name, s.points, (row_number() OVER (ORDER BY s.id) - 1)::int AS position
          FROM students s WHERE s.class_id = dialogue.id AND s.user_id = dialogue.user_id) pupils
    LEFT JOIN (SELECT max(typed) AS typed FROM markbot_dialogues
               WHERE user_id = dialogue.user_id AND class_id = dialogue.id) progress ON true;
  END LOOP;
  -- An earlier assessment whose every point a dialogue in progress retyped holds nothing.
  DELETE FROM assessments a WHERE template_id IS NULL
    AND NOT EXISTS (SELECT 1 FROM assessment_pupils p
                    WHERE p.assessment_id = a.id AND p.points IS NOT NULL);

  FOR dialogue IN SELECT * FROM markbot_dialogues ORDER BY user_id LOOP
    INSERT INTO assessments (user_id, class_id, class_name, template_id, template_name, header, criteria)
    SELECT dialogue.user_id, c.id, c.name, t.id, t.name, t.header, t.criteria
    FROM classes c, templates t
    WHERE c.id = dialogue.class_id AND c.user_id = dialogue.user_id
      AND t.id = dialogue.template_id AND t.user_id = dialogue.user_id
    RETURNING id INTO new_id;
    INSERT INTO assessment_pupils (assessment_id, user_id, position, name, points)
    SELECT new_id, dialogue.user_id, position, name,
           CASE WHEN position < dialogue.typed THEN points END
    FROM (SELECT s.name, s.points, (row_number() OVER (ORDER BY s.id) - 1)::int AS position
          FROM students s WHERE s.class_id = dialogue.class_id AND s.user_id = dialogue.user_id) pupils;
    UPDATE users SET stage = 'AssessmentScores_' || new_id || '_' || dialogue.typed
    WHERE user_id = dialogue.user_id;
  END LOOP;
  -- A score entry whose class or template is gone cannot go on.
  UPDATE users SET stage = 'main' WHERE stage LIKE 'AddScoresToStudentTemplate\_%';
  UPDATE students SET points = NULL WHERE points IS NOT NULL;
END $$;
