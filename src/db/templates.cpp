/*
 * Builds the SQL that reads and writes templates and decodes their rows. The Query functions only
 * describe a read, and the matching Get functions run it through a Reader; the writes come back as
 * Statement values and touch no database here. A template is stored in two steps:
 * AddTemplateStageFirst inserts the row with its header, then AddTemplateStageSecond updates that
 * row with the criteria, so the order matters. Each UPDATE and DELETE names both the owner and the
 * template ID, so a mismatch of the two changes no row.
 */
#include "db/templates.h"

#include "common/json.h"
#include "db/read_access.h"

namespace db {
namespace {

// A template row is read by this column list, in this order.
#define MARKBOT_TEMPLATE_COLUMNS "id, name, user_id, header, criteria"

// The numbers are positions in MARKBOT_TEMPLATE_COLUMNS, from id at 0 to criteria at 4, so a
// change to that list has to be matched here. The first column that cannot be read ends the
// function with its error, and no half-filled template gets out.
common::Result<models::Template> ReadTemplate(const Rows& rows, int row) {
  models::Template tmpl;
  ASSIGN_OR_RETURN(tmpl.ID, rows.Int64(row, 0));
  ASSIGN_OR_RETURN(tmpl.Name, rows.Text(row, 1));
  ASSIGN_OR_RETURN(tmpl.UserID, rows.Int64(row, 2));
  ASSIGN_OR_RETURN(tmpl.Header, ReadHeader(rows, row, 3));
  ASSIGN_OR_RETURN(tmpl.Criteria, ReadCriteria(rows, row, 4));
  return tmpl;
}

}  // namespace

Query<std::vector<models::Template>> QueryTemplates(std::int64_t chatID) {
  return ReadAccess::MakeQuery<std::vector<models::Template>>(
      "templates",
      "SELECT " MARKBOT_TEMPLATE_COLUMNS " FROM templates WHERE user_id = $1 ORDER BY id",
      {Int(chatID)}, "reading the templates", ReadEach<models::Template, ReadTemplate>);
}

Query<std::optional<models::Template>> QueryTemplate(std::int64_t chatID, std::int64_t id) {
  return ReadAccess::MakeQuery<std::optional<models::Template>>(
      "templates",
      "SELECT " MARKBOT_TEMPLATE_COLUMNS " FROM templates WHERE user_id = $1 AND id = $2",
      {Int(chatID), Int(id)}, "reading a template", ReadFirst<models::Template, ReadTemplate>);
}

std::string MissingTemplateText(std::int64_t id) {
  return "template with ID" + std::to_string(id) + "doesn't exist";
}

common::Result<std::vector<models::Template>> GetTemplatesByUserID(Reader reader,
                                                                   std::int64_t chatID) {
  return Read(reader, QueryTemplates(chatID));
}

common::Result<models::Template> GetTemplateByUserID(Reader reader, std::int64_t chatID,
                                                     std::int64_t id) {
  // A failed read is passed on as it is; only a read that worked and found no row becomes
  // NotFound.
  ASSIGN_OR_RETURN(auto tmpl, Read(reader, QueryTemplate(chatID, id)));
  if (!tmpl) return common::Fail(NotFound(MissingTemplateText(id)));
  return std::move(*tmpl);
}

Query<std::optional<std::int64_t>> QueryNextTemplateID() {
  return ReadAccess::QueryNextID("templates", "reserving a template's ID");
}

common::Result<std::int64_t> NextTemplateID(Reader reader) {
  return ReadAccess::NextID(reader, "templates", "reserving a template's ID");
}

// The header goes into one text array that carries no field names, so the order grade, quarter,
// exam is all that tells the three apart. UpdateTemplateHeader has to keep the same order.
Statement AddTemplateStageFirst(const models::Template& tmpl) {
  return {"INSERT INTO templates (id, name, user_id, header) VALUES ($1, $2, $3, $4)",
          {Int(tmpl.ID), Text(tmpl.Name), Int(tmpl.UserID),
           TextArray({tmpl.Header.grade, tmpl.Header.quarter, tmpl.Header.exam})},
          "storing a template's header"};
}

// Updates the row that AddTemplateStageFirst inserted; without it nothing matches and no name is
// returned. Absent Criteria are encoded as an empty list would be.
Statement AddTemplateStageSecond(const models::Template& tmpl) {
  return {"UPDATE templates SET criteria = $1 WHERE user_id = $2 AND id = $3 RETURNING name",
          {Json(common::json::EncodeStringArray(
               models::LinesOf(tmpl.Criteria.value_or(std::vector<models::Criterion>())))),
           Int(tmpl.UserID), Int(tmpl.ID)},
          "storing a template's criteria"};
}

Statement UpdateTemplateName(const models::Template& tmpl) {
  return {"UPDATE templates SET name = $1 WHERE user_id = $2 AND id = $3",
          {Text(tmpl.Name), Int(tmpl.UserID), Int(tmpl.ID)},
          "renaming a template"};
}

Statement UpdateTemplateHeader(const models::Template& tmpl) {
  return {"UPDATE templates SET header = $1 WHERE user_id = $2 AND id = $3",
          {TextArray({tmpl.Header.grade, tmpl.Header.quarter, tmpl.Header.exam}), Int(tmpl.UserID),
           Int(tmpl.ID)},
          "changing a template's header"};
}

// The arguments come template first, while the SQL binds the user as $1. Both are 64-bit integers,
// so the compiler would not notice a swap.
Statement DeleteTemplate(std::int64_t templateID, std::int64_t userID) {
  return {"DELETE FROM templates WHERE user_id = $1 AND id = $2",
          {Int(userID), Int(templateID)},
          "deleting a template"};
}

Statement DeleteIncompleteTemplate(std::int64_t templateID, std::int64_t userID) {
  return {"DELETE FROM templates WHERE user_id = $1 AND id = $2 AND criteria IS NULL",
          {Int(userID), Int(templateID)},
          "deleting a half-made template"};
}

}  // namespace db
