/*
 * Follows files through a FileStore: a new id, a file written at its staging path, Publish to make
 * it findable, then removal by expiry, Discard, or the end of the store. The fixture supplies the
 * directory and a clock that moves only when a test advances it, so expiry is checked without
 * waiting. Files are real ones on disk, and most checks compare what the store answers with what
 * the directory holds.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <set>

#include "sheet/file_store.h"
#include "support/sheet_workbook.h"

namespace sheet {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

TEST(FileStoreId, IsThirtyTwoLowercaseHexDigitsAndNeverRepeats) {
  std::set<std::string> seen;
  for (int i = 0; i < 1000; ++i) {
    auto id = FileStore::NewId();
    ASSERT_TRUE(id.has_value()) << id.error().text;
    ASSERT_TRUE(FileStore::IsValidId(*id)) << *id;
    seen.insert(*id);
  }
  EXPECT_EQ(seen.size(), 1000u);
}

// Apart from the good id, each string breaks one rule: length, letter case, or a character that is
// not a hex digit. The last has a NUL as its 32nd character, which a check that stopped at the NUL
// would see as 31 long.
TEST(FileStoreId, RefusesAnythingThatCouldNameAnotherFile) {
  const std::string good(32, 'a');
  EXPECT_TRUE(FileStore::IsValidId(good));
  for (std::string bad :
       {std::string(), std::string(31, 'a'), std::string(33, 'a'), std::string(32, 'A'),
        std::string(31, 'a') + "g", std::string(30, 'a') + "..", std::string(31, 'a') + "/",
        std::string(31, 'a') + '\0'}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(FileStore::IsValidId(bad));
  }
}

class FileStoreTest : public ::testing::Test {
 protected:
  std::unique_ptr<FileStore> Open() {
    // The store reads now_ through the captured fixture on each call of its clock, so adding to
    // now_ ages files already published. The fixture must therefore outlive the store.
    auto store = FileStore::Open({dir_.path(), 10s, [this] { return now_; }});
    EXPECT_TRUE(store.has_value()) << store.error().text;
    return store ? std::move(*store) : nullptr;
  }

  // Writes a workbook stand-in the way the server does, and publishes it.
  std::string Add(FileStore& store) {
    std::string id = FileStore::NewId().value();
    // The temporary stream is closed at the end of this statement, so the content is written out
    // before Publish is called.
    std::ofstream(store.StagingPath(id)) << "PK";
    EXPECT_TRUE(store.Publish(id).has_value());
    return id;
  }

  testsupport::SheetTempDir dir_;
  FileStore::Clock::time_point now_ = FileStore::Clock::now();
};

TEST_F(FileStoreTest, FindsAPublishedFileUntilItExpires) {
  auto store = Open();
  std::string id = Add(*store);
  auto file = store->Find(id);
  ASSERT_TRUE(file.has_value());
  EXPECT_TRUE(fs::exists(*file));
  EXPECT_EQ(file->parent_path(), dir_.path());
  EXPECT_FALSE(fs::exists(store->StagingPath(id)));

  now_ += 9s;
  EXPECT_TRUE(store->Find(id).has_value());
  // The age is now exactly the 10 s lifetime, and that already counts as expired; at 9 s the file
  // was still found.
  now_ += 1s;
  EXPECT_FALSE(store->Find(id).has_value());
  EXPECT_FALSE(fs::exists(*file)) << "an expired file goes when it is asked for";
  EXPECT_EQ(store->size(), 0u);
}

TEST_F(FileStoreTest, SweepRemovesOnlyExpiredFiles) {
  auto store = Open();
  std::string old_id = Add(*store);
  now_ += 5s;
  std::string young_id = Add(*store);
  // The first file is now 5 + 6 = 11 s old and the second 6 s, so only the first is past 10 s.
  now_ += 6s;
  EXPECT_EQ(store->Sweep(), 1u);
  EXPECT_FALSE(fs::exists(dir_.path() / (old_id + ".xlsx")));
  EXPECT_TRUE(store->Find(young_id).has_value());
}

TEST_F(FileStoreTest, KnowsNeitherUnpublishedNorInvalidIds) {
  auto store = Open();
  std::string staged = FileStore::NewId().value();
  std::ofstream(store->StagingPath(staged)) << "PK";
  EXPECT_FALSE(store->Find(staged).has_value());
  store->Discard(staged);
  EXPECT_FALSE(fs::exists(store->StagingPath(staged)));
  // This string has the right length, 3 + 29 = 32, so it must be refused for its characters.
  EXPECT_FALSE(store->Find("../" + std::string(29, 'a')).has_value());
  EXPECT_FALSE(store->Publish("not-an-id").has_value());
}

TEST_F(FileStoreTest, CleansItsOwnLeftoversAndNothingElse) {
  const fs::path leftover = dir_.path() / (std::string(32, 'b') + ".xlsx");
  const fs::path staged = dir_.path() / (std::string(32, 'c') + ".part");
  const fs::path other = dir_.path() / "notes.xlsx";
  // These exist before the store opens. The first two have names made of a valid id and an
  // extension the store uses; "notes" is not an id, so that file must survive.
  for (const auto& file : {leftover, staged, other}) std::ofstream(file) << "x";
  {
    auto store = Open();
    EXPECT_FALSE(fs::exists(leftover));
    EXPECT_FALSE(fs::exists(staged));
    EXPECT_TRUE(fs::exists(other));
    std::string id = Add(*store);
    EXPECT_TRUE(fs::exists(dir_.path() / (id + ".xlsx")));
  }
  // Going away takes its files with it but leaves a given directory in place.
  EXPECT_TRUE(fs::is_directory(dir_.path()));
  // The one entry left is notes.xlsx: the file published in the block above went when the store
  // was destroyed.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_.path()), fs::directory_iterator()), 1);
}

// With no directory given, the store makes one and owns it, so unlike a given directory it is
// removed with the store. The path is kept outside the block so it can be checked afterwards.
TEST(FileStoreOwnDir, MakesAPrivateDirectoryAndRemovesIt) {
  fs::path dir;
  {
    auto store = FileStore::Open({});
    ASSERT_TRUE(store.has_value()) << store.error().text;
    dir = (*store)->dir();
    EXPECT_TRUE(fs::is_directory(dir));
    // The mask keeps only the bits for group and others, so any access for them fails the test
    // whatever the owner has.
    EXPECT_EQ(fs::status(dir).permissions() & (fs::perms::group_all | fs::perms::others_all),
              fs::perms::none);
  }
  EXPECT_FALSE(fs::exists(dir));
}

}  // namespace
}  // namespace sheet
