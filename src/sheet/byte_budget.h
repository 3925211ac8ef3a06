#pragma once

#include <cstddef>
#include <mutex>
#include <utility>

// The bytes every request body being read may take together. A body takes its
// share before it is read (its Content-Length) or as it grows (a chunked one),
// and gives it back when its text goes, so that many large bodies at once are
// refused instead of together taking the service's memory.
namespace sheet {

class ByteBudget {
 public:
  explicit ByteBudget(std::size_t bytes) : left_(bytes) {}
  ByteBudget(const ByteBudget&) = delete;
  ByteBudget& operator=(const ByteBudget&) = delete;

  // Takes bytes if that many are left; otherwise takes nothing.
  bool Take(std::size_t bytes) {
    std::lock_guard lock(mutex_);
    if (bytes > left_) return false;
    left_ -= bytes;
    return true;
  }
  void Give(std::size_t bytes) {
    std::lock_guard lock(mutex_);
    left_ += bytes;
  }
  std::size_t left() const {
    std::lock_guard lock(mutex_);
    return left_;
  }

 private:
  mutable std::mutex mutex_;
  std::size_t left_;
};

// One body's share of a budget, given back when the share goes.
class ByteShare {
 public:
  explicit ByteShare(ByteBudget& budget) : budget_(&budget) {}
  ~ByteShare() { Release(); }
  ByteShare(ByteShare&& other) noexcept
      : budget_(other.budget_), bytes_(std::exchange(other.bytes_, 0)) {}
  ByteShare& operator=(ByteShare&& other) noexcept {
    if (this != &other) {
      Release();
      budget_ = other.budget_;
      bytes_ = std::exchange(other.bytes_, 0);
    }
    return *this;
  }

  // Grows the share to at least bytes; false when the budget has not that
  // much left, and the share stays as it was.
  bool GrowTo(std::size_t bytes) {
    if (bytes <= bytes_) return true;
    if (!budget_->Take(bytes - bytes_)) return false;
    bytes_ = bytes;
    return true;
  }
  std::size_t bytes() const { return bytes_; }

 private:
  void Release() {
    if (bytes_ > 0) budget_->Give(std::exchange(bytes_, 0));
  }

  ByteBudget* budget_;
  std::size_t bytes_ = 0;
};

}  // namespace sheet
