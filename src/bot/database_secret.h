#pragma once

namespace bot {

// Keeps the database's password, wherever DATABASE_URL holds one, out of
// every line the process writes. A null URL is nothing to mask.
void MaskDatabasePassword(const char* database_url);

}  // namespace bot
