// The main of every test executable. CTest runs the suites as shards side by
// side; each names its own database in MARKBOT_TEST_DATABASE, made here on
// the server of TEST_DATABASE_URL when it is missing, and TEST_DATABASE_URL
// then names that database for everything the shard starts. Two shards
// therefore never empty each other's tables.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>

namespace {

// A value in a key=value connection string; quoted, with \ and ' escaped,
// only where it must be, so that the string reads as the one it came from.
std::string Quoted(const std::string& value) {
  if (!value.empty() && value.find_first_of(" \t\\'") == std::string::npos) return value;
  std::string quoted = "'";
  for (char c : value) {
    if (c == '\\' || c == '\'') quoted += '\\';
    quoted += c;
  }
  return quoted + "'";
}

// The connection string (a URI or key=value pairs) with its dbname replaced;
// empty when libpq cannot parse it.
std::string WithDatabase(const std::string& url, const std::string& database) {
  char* error = nullptr;
  std::unique_ptr<PQconninfoOption, decltype(&PQconninfoFree)> options(
      PQconninfoParse(url.c_str(), &error), PQconninfoFree);
  if (!options) {
    PQfreemem(error);
    return {};
  }
  std::string result;
  for (PQconninfoOption* option = options.get(); option->keyword; ++option) {
    if (!option->val || std::string(option->keyword) == "dbname") continue;
    result += std::string(option->keyword) + "=" + Quoted(option->val) + " ";
  }
  return result + "dbname=" + Quoted(database);
}

// Makes the shard's database when it is missing; false, with the reason on
// standard error, when that fails.
bool UseShardDatabase() {
  const char* url = std::getenv("TEST_DATABASE_URL");
  const char* database = std::getenv("MARKBOT_TEST_DATABASE");
  if (!url || !*url || !database || !*database) return true;
  std::unique_ptr<PGconn, decltype(&PQfinish)> conn(PQconnectdb(url), PQfinish);
  if (PQstatus(conn.get()) != CONNECTION_OK) {
    std::cerr << "the test database server cannot be reached: " << PQerrorMessage(conn.get());
    return false;
  }
  std::unique_ptr<char, decltype(&PQfreemem)> name(
      PQescapeIdentifier(conn.get(), database, std::string(database).size()), PQfreemem);
  std::unique_ptr<PGresult, decltype(&PQclear)> created(
      PQexec(conn.get(), ("CREATE DATABASE " + std::string(name.get())).c_str()), PQclear);
  const char* state = PQresultErrorField(created.get(), PG_DIAG_SQLSTATE);
  bool exists = state && std::string(state) == "42P04";
  if (PQresultStatus(created.get()) != PGRES_COMMAND_OK && !exists) {
    std::cerr << "the test database " << database
              << " cannot be made: " << PQresultErrorMessage(created.get());
    return false;
  }
  std::string shard_url = WithDatabase(url, database);
  if (shard_url.empty()) return false;
  setenv("TEST_DATABASE_URL", shard_url.c_str(), 1);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleMock(&argc, argv);
  if (!UseShardDatabase()) return 1;
  return RUN_ALL_TESTS();
}
