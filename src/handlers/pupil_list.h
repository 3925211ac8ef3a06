#pragma once

#include <string>
#include <string_view>
#include <vector>

// A list of pupils as teachers paste it (from a journal, a spreadsheet, a
// numbered list in a document), made into names the class keeps.
namespace handlers {

// One line as a name: a leading list number ("1.", "1)", "1 -", "№1", a
// number and a tab) dropped; blanks, tabs, no-break and zero-width spaces
// around the name trimmed; each run of blanks inside it made one blank.
// Empty when nothing of a name is left.
std::string CleanPupilLine(std::string_view line);

// What two spellings of one name are compared by: the name cleaned, folded
// case (common::FoldCase) and ё as е. The Kazakh letters stay themselves, so
// "Әлия" and "Алия" are two pupils.
std::string PupilNameKey(std::string_view name);

// The names a list adds to a class, and the ones it leaves out.
struct CleanedPupils {
  std::vector<std::string> names;     // cleaned, in the list's order
  std::vector<std::string> left_out;  // cleaned: already in the class, or met earlier in the list
};
// Each line cleaned (an empty one dropped); a name whose key a kept pupil or
// an earlier line has is left out.
CleanedPupils CleanPupilNames(const std::vector<std::string>& lines,
                              const std::vector<std::string>& kept);

}  // namespace handlers
