/*
 * Keeps finished workbooks on disk under random ids and lets each be found until its time runs
 * out. An id comes from NewId, the workbook is written at its StagingPath, and Publish renames it
 * and starts its time; Discard drops a staged file instead. Find and Sweep both retire expired
 * files. The expiry_ map, guarded by mutex_, decides what can be found, and it lives in memory
 * only, so files from an earlier run are removed on opening.
 */
#include "sheet/file_store.h"

#include <sys/random.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace sheet {

namespace fs = std::filesystem;

namespace {

// Each byte becomes two hex digits, so an id is 32 characters long and a file name 37 with either
// suffix.
constexpr std::size_t kIdBytes = 16;
constexpr char kPublishedSuffix[] = ".xlsx";
constexpr char kStagingSuffix[] = ".part";

// A name this store could have made: an id followed by one of its suffixes.
bool IsOurFile(const fs::path& name) {
  std::string text = name.string();
  for (std::string_view suffix : {kPublishedSuffix, kStagingSuffix}) {
    if (text.size() == 2 * kIdBytes + suffix.size() && text.ends_with(suffix) &&
        FileStore::IsValidId(std::string_view(text).substr(0, 2 * kIdBytes))) {
      return true;
    }
  }
  return false;
}

// Looks at the directory's own entries, not into subdirectories, and leaves names the store could
// not have made alone. The first failure ends the pass.
common::Status RemoveLeftovers(const fs::path& dir) {
  std::error_code error;
  for (fs::directory_iterator it(dir, error), end; !error && it != end; it.increment(error)) {
    if (IsOurFile(it->path().filename())) fs::remove(it->path(), error);
    // Leaves before the loop's increment, which would overwrite the error from the removal.
    if (error) break;
  }
  if (error) {
    return common::Fail(common::ErrorKind::kInvalid,
                        "cannot clean " + dir.string() + ": " + error.message());
  }
  return {};
}

}  // namespace

// With no directory given, the store makes a temporary one and owns it; a given directory may hold
// other files, so it is only cleared of the store's own.
common::Result<std::unique_ptr<FileStore>> FileStore::Open(Options options) {
  std::error_code error;
  fs::path dir = options.dir;
  bool owns_dir = dir.empty();
  if (owns_dir) {
    std::string pattern = (fs::temp_directory_path(error) / "sheet-service.XXXXXX").string();
    // mkdtemp fills in the X's in place, so pattern then holds the real name.
    if (error || mkdtemp(pattern.data()) == nullptr) {
      return common::Fail(common::ErrorKind::kInvalid,
                          "cannot make a temporary directory: " + std::string(strerror(errno)));
    }
    dir = pattern;
  } else {
    // True only when the directory was created just now, so one that already existed keeps its
    // permissions.
    if (fs::create_directories(dir, error)) {
      fs::permissions(dir, fs::perms::owner_all, error);
    }
    if (error || !fs::is_directory(dir, error)) {
      return common::Fail(common::ErrorKind::kInvalid, "cannot use " + dir.string() +
                                                           " as the file directory" +
                                                           (error ? ": " + error.message() : ""));
    }
    if (auto cleaned = RemoveLeftovers(dir); !cleaned) return common::Fail(cleaned.error());
  }
  return std::make_unique<FileStore>(Key{}, std::move(dir), owns_dir, std::move(options));
}

FileStore::FileStore(Key, fs::path dir, bool owns_dir, Options options)
    : dir_(std::move(dir)), owns_dir_(owns_dir), ttl_(options.ttl), now_(std::move(options.now)) {}

FileStore::~FileStore() {
  std::error_code ignored;
  // An owned directory goes with all it holds; a given one stays and loses only the store's files,
  // staged ones included. A destructor can't report errors, so they are dropped.
  if (owns_dir_) {
    fs::remove_all(dir_, ignored);
  } else {
    RemoveLeftovers(dir_);
  }
}

common::Result<std::string> FileStore::NewId() {
  unsigned char bytes[kIdBytes];
  std::size_t filled = 0;
  // getrandom may be interrupted by a signal or give fewer bytes than asked, so the loop goes on
  // until all 16 are there.
  while (filled < sizeof bytes) {
    ssize_t n = getrandom(bytes + filled, sizeof bytes - filled, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      return common::Fail(common::ErrorKind::kInvalid,
                          "cannot read random bytes: " + std::string(strerror(errno)));
    }
    filled += static_cast<std::size_t>(n);
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string id;
  id.reserve(2 * kIdBytes);
  for (unsigned char byte : bytes) {
    // High half first: 0xa7 becomes "a7".
    id.push_back(kHex[byte >> 4]);
    id.push_back(kHex[byte & 15]);
  }
  return id;
}

// Accepts just the form NewId makes, lowercase only. No slash or dot can pass, so a path built
// from a valid id stays directly inside dir_.
bool FileStore::IsValidId(std::string_view id) {
  if (id.size() != 2 * kIdBytes) return false;
  for (char c : id) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

fs::path FileStore::StagingPath(std::string_view id) const {
  return dir_ / (std::string(id) + kStagingSuffix);
}

fs::path FileStore::PublishedPath(std::string_view id) const {
  return dir_ / (std::string(id) + kPublishedSuffix);
}

common::Status FileStore::Publish(std::string_view id) {
  if (!IsValidId(id)) return common::Fail(common::ErrorKind::kInvalid, "not a file id");
  std::error_code error;
  // Both names are in one directory, so the rename is a single step and the published name never
  // shows a half-written workbook.
  fs::rename(StagingPath(id), PublishedPath(id), error);
  if (error) {
    return common::Fail(common::ErrorKind::kInvalid,
                        "cannot publish workbook " + std::string(id) + ": " + error.message());
  }
  std::lock_guard lock(mutex_);
  // Entered only after the rename, so Find can't give out a path before the file is there.
  // Publishing an id again restarts its time.
  expiry_.insert_or_assign(std::string(id), now_() + ttl_);
  return {};
}

void FileStore::Discard(std::string_view id) {
  if (!IsValidId(id)) return;
  std::error_code ignored;
  fs::remove(StagingPath(id), ignored);
}

std::optional<fs::path> FileStore::Find(std::string_view id) {
  if (!IsValidId(id)) return std::nullopt;
  std::unique_lock lock(mutex_);
  auto it = expiry_.find(std::string(id));
  if (it == expiry_.end()) return std::nullopt;
  // A file expires at the exact moment, not after it: published at second 1000 with a ttl of 600,
  // it is found at 1599 and gone at 1600. Sweep uses the same bound.
  if (it->second > now_()) return PublishedPath(id);
  expiry_.erase(it);
  // The entry is already gone, so the slow removal needs no lock.
  lock.unlock();
  std::error_code ignored;
  fs::remove(PublishedPath(id), ignored);
  return std::nullopt;
}

std::size_t FileStore::Sweep() {
  std::vector<std::string> expired;
  {
    std::lock_guard lock(mutex_);
    // One reading of the clock serves the whole pass.
    auto now = now_();
    for (auto it = expiry_.begin(); it != expiry_.end();) {
      if (it->second <= now) {
        expired.push_back(it->first);
        it = expiry_.erase(it);
      } else {
        ++it;
      }
    }
  }
  // Files go after the lock is released: a slow disk must not hold up requests.
  std::error_code ignored;
  for (const auto& id : expired) fs::remove(PublishedPath(id), ignored);
  // Counts the entries dropped, even where removing the file failed.
  return expired.size();
}

// Includes expired workbooks that neither Find nor Sweep has met yet, but not staged ones.
std::size_t FileStore::size() const {
  std::lock_guard lock(mutex_);
  return expiry_.size();
}

}  // namespace sheet
