/*
 * Turns the name of a screen into the reply that shows it. Each case reads the rows it needs
 * through db and hands them to a builder in handlers, which lays them out. A failed read leaves
 * through ASSIGN_OR_RETURN with its error, so no screen is built from part of its data.
 */
#include "bot/screens.h"

#include "db/assessments.h"
#include "db/classes.h"
#include "db/templates.h"
#include "handlers/assessments.h"
#include "handlers/class_screens.h"
#include "handlers/school.h"
#include "handlers/template_screens.h"

namespace bot {

using handlers::Screen;

common::Result<handlers::Reply> LoadScreen(db::Reader db, std::int64_t user, const Screen& screen) {
  switch (screen.kind) {
    case Screen::Kind::kClasses: {
      ASSIGN_OR_RETURN(auto classes, db::GetClassesByUserID(db, user));
      return handlers::ClassListScreen(classes);
    }
    case Screen::Kind::kClass: {
      ASSIGN_OR_RETURN(auto record, db::GetClassByUserID(db, user, screen.id));
      // The students are those of the class as read: none for the zero record.
      ASSIGN_OR_RETURN(auto students, db::GetStudentsByClassID(db, record.ID, user));
      // The id asked for goes along with the record, because a zero record does not say which
      // class was wanted.
      return handlers::ClassCardScreen(screen.id, record, students);
    }
    case Screen::Kind::kTemplates: {
      ASSIGN_OR_RETURN(auto templates, db::GetTemplatesByUserID(db, user));
      return handlers::TemplatesScreen(templates);
    }
    case Screen::Kind::kTemplate: {
      ASSIGN_OR_RETURN(auto tmpl, db::GetTemplateByUserID(db, user, screen.id));
      return handlers::TemplateCardScreen(tmpl, screen.id);
    }
    case Screen::Kind::kAssessments:
    case Screen::Kind::kClassAssessments:
    case Screen::Kind::kTemplateAssessments: {
      // One query serves three lists. For kClassAssessments with id 7, class_id becomes 7 and
      // template_id keeps its default; for kAssessments both keep theirs.
      db::AssessmentsOf of;
      if (screen.kind == Screen::Kind::kClassAssessments) of.class_id = screen.id;
      if (screen.kind == Screen::Kind::kTemplateAssessments) of.template_id = screen.id;
      ASSIGN_OR_RETURN(auto assessments, db::GetAssessments(db, user, of));
      return handlers::AssessmentsScreen(assessments);
    }
    case Screen::Kind::kAssessment: {
      ASSIGN_OR_RETURN(auto assessment, db::GetAssessment(db, user, screen.id));
      ASSIGN_OR_RETURN(auto pupils, db::GetPupils(db, user, screen.id));
      return handlers::AssessmentCard(assessment, pupils);
    }
    case Screen::Kind::kSchoolGroups: {
      // This read takes no user, so its result does not depend on who asks.
      ASSIGN_OR_RETURN(auto seen, db::GetSchoolHeaders(db));
      return handlers::SchoolGroupsScreen(handlers::SchoolGroups(seen));
    }
  }
  // Reached only by a value outside the cases above, since each of them returns.
  return common::Fail(common::ErrorKind::kInvalid, "no such screen");
}

}  // namespace bot
