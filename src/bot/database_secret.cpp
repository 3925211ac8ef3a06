/*
 * Registers each password found in the database's URL with the log, so that its lines show a
 * placeholder instead.
 */
#include "bot/database_secret.h"

#include <string>
#include <utility>

#include "common/log.h"
#include "db/pool.h"

namespace bot {

void MaskDatabasePassword(const char* database_url) {
  if (database_url == nullptr) return;
  for (auto& password : db::PasswordsIn(database_url)) {
    common::AddLogSecret(std::move(password), "<password>");
  }
}

}  // namespace bot
