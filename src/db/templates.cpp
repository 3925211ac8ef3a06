#include "db/templates.h"

#include <string_view>

#include "db/pool.h"

namespace db {
namespace {

// Statement texts, one per line so each reads as it is sent.
// clang-format off
constexpr std::string_view kList = "SELECT id, name, class_id, user_id, header, criteria FROM templates WHERE user_id = $1 ORDER BY id";
constexpr std::string_view kGet = "SELECT id, name, header, user_id, criteria, class_id FROM templates WHERE user_id = $1 AND id = $2";
constexpr std::string_view kAddFirst = "INSERT INTO templates (name, user_id, header) VALUES ($1, $2, $3) RETURNING id";
constexpr std::string_view kAddSecond = "UPDATE templates SET criteria = $1 WHERE user_id = $2 AND id = $3 RETURNING name";
constexpr std::string_view kDelete = "DELETE FROM templates WHERE user_id = $1 AND id = $2";
constexpr std::string_view kDeleteIncomplete = "DELETE FROM templates WHERE user_id = $1 AND id = $2 AND criteria IS NULL";
// clang-format on

// Where each column sits in a result: the two reads select them in different orders.
struct TemplateColumns {
  int id, name, class_id, user_id, header, criteria;
};

common::Result<models::Template> ReadTemplate(const Rows& rows, int row,
                                              const TemplateColumns& at) {
  models::Template tmpl;
  auto id = rows.Int64(row, at.id);
  if (!id) return common::Fail(id.error());
  auto name = rows.Text(row, at.name);
  if (!name) return common::Fail(name.error());
  auto header = rows.TextArray(row, at.header);
  if (!header) return common::Fail(header.error());
  auto user_id = rows.Int64(row, at.user_id);
  if (!user_id) return common::Fail(user_id.error());
  auto class_id = rows.Int64(row, at.class_id);
  if (!class_id) return common::Fail(class_id.error());
  tmpl.ID = *id;
  tmpl.Name = std::move(*name);
  tmpl.ClassID = *class_id;
  tmpl.UserID = *user_id;
  tmpl.Header = std::move(*header);
  tmpl.Criteria = rows.Json(row, at.criteria);
  return tmpl;
}

}  // namespace

std::string MissingTemplateText(std::int64_t id) {
  return "template with ID" + std::to_string(id) + "doesn't exist";
}

common::Result<std::vector<models::Template>> GetTemplatesByUserID(Pool& pool,
                                                                   std::int64_t chatID) {
  auto rows = pool.Query(kList, {Int(chatID)});
  if (!rows) return common::Fail(rows.error());
  std::vector<models::Template> templates;
  templates.reserve(static_cast<std::size_t>(rows->size()));
  for (int row = 0; row < rows->size(); ++row) {
    auto tmpl = ReadTemplate(
        *rows, row, {.id = 0, .name = 1, .class_id = 2, .user_id = 3, .header = 4, .criteria = 5});
    if (!tmpl) return common::Fail(tmpl.error());
    templates.push_back(std::move(*tmpl));
  }
  return templates;
}

common::Result<models::Template> GetTemplateByUserID(Pool& pool, std::int64_t chatID,
                                                     std::int64_t id) {
  auto rows = pool.Query(kGet, {Int(chatID), Int(id)});
  if (!rows) return common::Fail(rows.error());
  if (rows->size() == 0) return common::Fail(common::ErrorKind::kNoRow, MissingTemplateText(id));
  return ReadTemplate(
      *rows, 0, {.id = 0, .name = 1, .class_id = 5, .user_id = 3, .header = 2, .criteria = 4});
}

common::Result<std::int64_t> AddTemplateStageFirst(Pool& pool, const models::Template& tmpl) {
  auto rows = pool.Query(kAddFirst, {Text(tmpl.Name), Int(tmpl.UserID), TextArray(tmpl.Header)});
  if (!rows) return common::Fail(rows.error());
  if (rows->size() == 0) return common::Fail(NoRowError());
  return rows->Int64(0, 0);
}

common::Result<std::string> AddTemplateStageSecond(Pool& pool, const models::Template& tmpl) {
  auto rows = pool.Query(kAddSecond, {Json(tmpl.Criteria), Int(tmpl.UserID), Int(tmpl.ID)});
  if (!rows) return common::Fail(rows.error());
  if (rows->size() == 0) return common::Fail(NoRowError());
  return rows->Text(0, 0);
}

common::Result<bool> DeleteTemplate(Pool& pool, std::int64_t templateID, std::int64_t userID) {
  auto rows = pool.Query(kDelete, {Int(userID), Int(templateID)});
  if (!rows) return common::Fail(rows.error());
  return rows->affected() > 0;
}

common::Result<bool> DeleteIncompleteTemplate(Pool& pool, std::int64_t templateID,
                                              std::int64_t userID) {
  auto rows = pool.Query(kDeleteIncomplete, {Int(userID), Int(templateID)});
  if (!rows) return common::Fail(rows.error());
  return rows->affected() > 0;
}

}  // namespace db
