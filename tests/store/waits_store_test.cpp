// How long the bot waits on PostgreSQL, against the real server: the
// defaults every connection gets, the server's statement time-out, the bot's
// own deadline on a statement, and the lock that keeps a second process of a
// bot out.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "db/lock.h"
#include "db/pool.h"
#include "support/store_test.h"
#include "support/tcp_relay.h"

namespace {

using namespace std::chrono_literals;
using Waits = testsupport::StoreTest;

// The first limit is the server's and the second is the bot's own wait for a reply. Whichever is
// shorter ends a slow statement: with 1 s and 30 s the server cancels it, with 60 s and 1 s the
// bot gives up first. Other limits keep their defaults.
db::Limits Limits(std::chrono::seconds statement, std::chrono::seconds reply) {
  db::Limits limits;
  limits.statement = statement;
  limits.reply = reply;
  return limits;
}

// The setting is asked of the server through the pool, so the answer is what a pooled connection
// really runs with. A failed query or a null value comes back as an empty string.
std::string Show(db::Pool& pool, const std::string& setting) {
  auto rows = pool.Query("SELECT current_setting($1)", {db::Text(setting)});
  EXPECT_TRUE(rows.has_value()) << rows.error().text;
  return rows ? rows->Text(0, 0).value_or("") : "";
}

TEST_F(Waits, EveryConnectionHasTheBotsStatementTimeOutUnlessTheConnectionStringNamesOne) {
  struct {
    const char* name;
    // The tail is appended to the URL as it stands, hence its leading space; this works only while
    // the test URL is in key=value form.
    std::string conninfo_tail;
    std::string statement_timeout;
    std::string application_name;
  } cases[] = {
      {"the bot's default", "", "30s", ""},
      {"the operator's options", " options='-c statement_timeout=7s'", "7s", ""},
      {"options for something else keep the default", " options='-c application_name=markbot-test'",
       "30s", "markbot-test"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto pool = db::Pool::Create(url() + c.conninfo_tail, Limits(30s, 35s));
    ASSERT_TRUE(pool.has_value()) << pool.error().text;
    EXPECT_EQ(Show(**pool, "statement_timeout"), c.statement_timeout);
    // An empty name means that the case makes no claim about application_name.
    if (!c.application_name.empty()) {
      EXPECT_EQ(Show(**pool, "application_name"), c.application_name);
    }
  }
}

TEST_F(Waits, AStatementPastTheServersTimeOutFailsAndItsConnectionServesTheNext) {
  auto pool = *db::Pool::Create(url(), Limits(1s, 30s));
  auto slept = pool->Query("SELECT pg_sleep(5)", {});
  ASSERT_FALSE(slept.has_value());
  EXPECT_EQ(slept.error().sqlstate, "57014");  // query_canceled
  // The server cancelled the statement but kept the session, so the connection is fit to go back
  // to the pool.
  EXPECT_EQ(pool->idle_connections(), 1u);
  EXPECT_TRUE(pool->Query("SELECT 1", {}).has_value());
}

TEST_F(Waits, AStatementUnansweredByTheBotsDeadlineIsCancelledOnTheServerAndItsConnectionClosed) {
  auto pool = *db::Pool::Create(url(), Limits(60s, 1s));
  // The column's name is a marker that makes this statement recognisable in pg_stat_activity
  // below.
  auto slept = pool->Query("SELECT pg_sleep(30) AS held_past_the_deadline", {});
  ASSERT_FALSE(slept.has_value());
  EXPECT_EQ(slept.error().kind, common::ErrorKind::kDatabase);
  EXPECT_TRUE(slept.error().text.starts_with("the database did not answer within 1 s"))
      << slept.error().text;
  // A late reply could still arrive on this connection and be taken for the answer to the next
  // statement, so it must not return to the pool.
  EXPECT_EQ(pool->idle_connections(), 0u);
  // Closing the connection alone would leave the statement running on the
  // server for its whole half minute.
  std::string running;
  // Cancelling takes effect some time after the request, so the test polls for up to 5 s (50 times
  // 100 ms), far less than the 30 s the sleep would last.
  for (int i = 0; i < 50; ++i) {
    // The polling query contains the marker itself, so it leaves out its own process; otherwise
    // the count could never reach 0.
    running = Scalar(
        "SELECT count(*) FROM pg_stat_activity "
        "WHERE query LIKE '%held_past_the_deadline%' AND pid <> pg_backend_pid()");
    if (running == "0") break;
    std::this_thread::sleep_for(100ms);
  }
  EXPECT_EQ(running, "0");
  EXPECT_TRUE(pool->Query("SELECT 1", {}).has_value());
}

// The test server's unix socket, from the key=value connection string.
std::string SocketPath(const std::string& conninfo) {
  auto value = [&](const std::string& key) {
    auto at = conninfo.find(key + "=");
    if (at == std::string::npos) return std::string();
    at += key.size() + 1;
    // Without a following space, find gives npos and substr stops at the end of the string. From
    // "host=/tmp port=5433" the values are "/tmp" and "5433", which makes the path
    // "/tmp/.s.PGSQL.5433".
    return conninfo.substr(at, conninfo.find(' ', at) - at);
  };
  return value("host") + "/.s.PGSQL." + value("port");
}

TEST_F(Waits, AConnectionThatGoesSilentIsGivenUpAtTheDeadlineAndNeverUsedAgain) {
  auto relay = testsupport::TcpRelay::Start(SocketPath(url()));
  ASSERT_TRUE(relay.has_value()) << relay.error().text;
  db::Limits limits = Limits(30s, 1s);
  limits.connect = 2s;
  auto pool = *db::Pool::Create("host=127.0.0.1 port=" + std::to_string((*relay)->port()) +
                                    " user=postgres dbname=postgres sslmode=disable",
                                limits);
  ASSERT_TRUE(pool->Query("SELECT 1", {}).has_value());
  // One idle connection must exist before the freeze, so that the next statement uses an
  // established connection and meets the reply limit rather than the connect limit.
  ASSERT_EQ(pool->idle_connections(), 1u);

  (*relay)->Freeze();
  auto silent = pool->Query("SELECT 1", {});
  ASSERT_FALSE(silent.has_value());
  EXPECT_TRUE(silent.error().text.starts_with("the database did not answer within 1 s"))
      << silent.error().text;
  EXPECT_EQ(pool->idle_connections(), 0u);
  // A new connection through the same silent path fails within its own limit.
  auto connecting = pool->Query("SELECT 1", {});
  ASSERT_FALSE(connecting.has_value());
  EXPECT_TRUE(connecting.error().text.starts_with("failed to connect to the database: "))
      << connecting.error().text;

  (*relay)->Thaw();
  // The earlier failures must not stick to the pool: once the path works again, the next statement
  // simply opens a new connection.
  EXPECT_TRUE(pool->Query("SELECT 1", {}).has_value());
}

TEST_F(Waits, ABotsLockIsHeldByOneProcessAtATimeAndFreedWhenItsSessionEnds) {
  constexpr std::int64_t kBot = 5'000'000'001;
  db::BotLock first(url(), {}, kBot);
  db::BotLock second(url(), {}, kBot);
  db::BotLock other_bot(url(), {}, 6'000'000'002);
  // Each value_or names the opposite of what is expected, so an error from Hold fails the test as
  // surely as a wrong answer does.
  ASSERT_EQ(first.Hold().value_or(false), true);
  EXPECT_EQ(first.Hold().value_or(false), true) << "holding it again costs nothing";
  EXPECT_EQ(second.Hold().value_or(true), false);
  EXPECT_EQ(other_bot.Hold().value_or(false), true);

  // The first holder's session ends, as a crash or a server restart ends it.
  ASSERT_TRUE(database().Query(
      "SELECT pg_terminate_backend(pid, 10000) FROM pg_locks "
      "WHERE locktype = 'advisory' AND granted AND objsubid = 1 "
      "AND (classid::bigint << 32 | objid::bigint) = hashtextextended('markbot bot ' || $1, 0)",
      {std::to_string(kBot)}));
  EXPECT_EQ(second.Hold().value_or(false), true);
  // The first lock object once held the lock, but its session is gone and the second has it now.
  // Hold must therefore find out afresh instead of repeating its earlier true.
  EXPECT_EQ(first.Hold().value_or(true), false);
}

}  // namespace
