#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The records the store hands to the screens and dialogues: plain values.
namespace models {

struct Class {
  std::int64_t ID = 0;
  std::string Name;
  std::int64_t Grade = 0;
  std::int64_t UserID = 0;
  bool operator==(const Class&) const = default;
};

struct Template {
  std::int64_t ID = 0;
  std::string Name;
  std::int64_t UserID = 0;
  std::vector<std::string> Header;  // grade, quarter, exam type
  std::string Criteria;             // raw JSON array of strings; empty while NULL
  bool operator==(const Template&) const = default;
};

struct Student {
  std::int64_t ID = 0;
  std::string Name;
  std::int64_t ClassID = 0;
  std::string Points;  // raw JSON array of numbers; empty while NULL
  std::int64_t UserID = 0;
  bool operator==(const Student&) const = default;
};

}  // namespace models
