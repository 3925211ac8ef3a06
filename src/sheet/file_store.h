#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "common/error.h"

// The finished workbooks, each under an unguessable id and for a limited time.
// Only a validated id ever becomes part of a file name, so nothing a client
// sends can reach another file. Safe to use from many threads.
namespace sheet {

class FileStore {
 public:
  using Clock = std::chrono::steady_clock;

  struct Options {
    // Empty: a fresh private directory under the system's temporary
    // directory, removed again when the store goes away.
    std::filesystem::path dir;
    std::chrono::seconds ttl{600};
    std::function<Clock::time_point()> now = Clock::now;
  };

  // Creates the directory (private to this user) when missing and removes the
  // workbooks an earlier run left in it; other files there are not touched.
  static common::Result<std::unique_ptr<FileStore>> Open(Options options);

  // Removes every workbook it holds, and the directory if it made it.
  ~FileStore();
  FileStore(const FileStore&) = delete;
  FileStore& operator=(const FileStore&) = delete;

  // 128 bits from the system's CSPRNG, as 32 lowercase hex digits.
  static common::Result<std::string> NewId();
  static bool IsValidId(std::string_view id);

  // A new workbook is written at StagingPath(id), then Publish makes it
  // findable until the time to live has passed; Discard drops a failed one.
  std::filesystem::path StagingPath(std::string_view id) const;
  common::Status Publish(std::string_view id);
  void Discard(std::string_view id);

  // The published file of a valid, known, unexpired id. An expired one is
  // removed on the spot.
  std::optional<std::filesystem::path> Find(std::string_view id);

  // Removes every expired workbook; returns how many.
  std::size_t Sweep();

  std::size_t size() const;
  const std::filesystem::path& dir() const { return dir_; }
  std::chrono::seconds ttl() const { return ttl_; }

 private:
  struct Key {};  // only Open makes stores

 public:
  FileStore(Key, std::filesystem::path dir, bool owns_dir, Options options);

 private:
  std::filesystem::path PublishedPath(std::string_view id) const;

  const std::filesystem::path dir_;
  const bool owns_dir_;
  const std::chrono::seconds ttl_;
  const std::function<Clock::time_point()> now_;
  mutable std::mutex mutex_;
  std::unordered_map<std::string, Clock::time_point> expiry_;
};

}  // namespace sheet
