#include "sheet/names_reader.h"

#include <fmt/format.h>
#include <iconv.h>

#include <algorithm>
#include <array>
#include <optional>

#include "common/text.h"

namespace sheet::names {

namespace {

std::unexpected<Refused> Refuse(Refusal kind, std::string message) {
  return std::unexpected(Refused{kind, std::move(message)});
}

// The lower-case extension after the name's last dot; "" without one.
std::string ExtensionOf(std::string_view file_name) {
  auto dot = file_name.rfind('.');
  if (dot == std::string_view::npos) return {};
  std::string extension(file_name.substr(dot + 1));
  for (char& c : extension) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return extension;
}

// ---- Text files ------------------------------------------------------------

// bytes in the encoding from, as UTF-8; none when they are not in it.
std::optional<std::string> ToUtf8(std::string_view bytes, const char* from) {
  iconv_t cd = iconv_open("UTF-8", from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  struct Close {
    iconv_t cd;
    ~Close() { iconv_close(cd); }
  } close{cd};
  // Three bytes of UTF-8 at most for each byte of any of these encodings.
  std::string out(bytes.size() * 3, '\0');
  char* in = const_cast<char*>(bytes.data());
  std::size_t in_left = bytes.size();
  char* to = out.data();
  std::size_t room = out.size();
  if (iconv(cd, &in, &in_left, &to, &room) == static_cast<std::size_t>(-1)) return std::nullopt;
  out.resize(out.size() - room);
  return out;
}

// A file's text in UTF-8. What Excel saves as "Unicode text" is UTF-16
// with its byte order mark; as CSV, UTF-8 with or without one, or the
// Windows code page of a Russian system, which writes "?" for the Kazakh
// letters it lacks (they stay, for the bot to point out).
std::optional<std::string> DecodeText(std::string_view bytes) {
  auto strip = [&](std::string_view mark) {
    if (!bytes.starts_with(mark)) return false;
    bytes.remove_prefix(mark.size());
    return true;
  };
  std::optional<std::string> text;
  if (strip("\xEF\xBB\xBF")) {
    text = ToUtf8(bytes, "UTF-8");
  } else if (strip("\xFF\xFE")) {
    text = ToUtf8(bytes, "UTF-16LE");
  } else if (strip("\xFE\xFF")) {
    text = ToUtf8(bytes, "UTF-16BE");
  } else {
    text = ToUtf8(bytes, "UTF-8");
    if (!text) text = ToUtf8(bytes, "WINDOWS-1251");
  }
  // A NUL is in no text a spreadsheet program writes.
  if (text && text->find('\0') != std::string::npos) return std::nullopt;
  return text;
}

// The separator most of the first lines hold outside quotes; '\0' when
// none holds any (one field a line). A tie goes to the tab, then ";".
char DetectSeparator(std::string_view text) {
  constexpr std::array<char, 3> kSeparators = {'\t', ';', ','};
  constexpr std::size_t kLinesLooked = 50;
  std::array<std::size_t, 3> lines_with{};
  std::array<bool, 3> in_line{};
  std::size_t lines = 0;
  bool quoted = false;
  auto end_line = [&] {
    for (std::size_t i = 0; i < kSeparators.size(); ++i) lines_with[i] += in_line[i];
    in_line = {};
    ++lines;
  };
  for (char c : text) {
    if (lines == kLinesLooked) break;
    if (c == '"') {
      quoted = !quoted;
    } else if (!quoted && (c == '\n' || c == '\r')) {
      end_line();
    } else if (!quoted) {
      for (std::size_t i = 0; i < kSeparators.size(); ++i) in_line[i] |= c == kSeparators[i];
    }
  }
  end_line();
  auto most = std::ranges::max_element(lines_with);  // the first of equals
  return *most == 0 ? '\0' : kSeparators[static_cast<std::size_t>(most - lines_with.begin())];
}

// Fields as spreadsheet programs write them: one in double quotes may hold
// separators and line ends, and "" for a quote.
std::expected<Cells, Refused> SplitFields(std::string_view text, char separator) {
  CellsBuilder cells;
  std::string field;
  std::size_t column = 0;
  bool quoted = false;
  bool at_field_start = true;
  auto end_field = [&]() -> std::optional<Refused> {
    auto refused = cells.Add(column++, field);
    field.clear();
    at_field_start = true;
    return refused;
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    std::optional<Refused> refused;
    if (quoted) {
      if (c != '"') {
        field += c;
      } else if (i + 1 < text.size() && text[i + 1] == '"') {
        field += '"';
        ++i;
      } else {
        quoted = false;
      }
      continue;
    }
    if (c == '"' && at_field_start) {
      quoted = true;
      at_field_start = false;
    } else if (separator != '\0' && c == separator) {
      refused = end_field();
    } else if (c == '\n' || c == '\r') {
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      refused = end_field();
      if (!refused) refused = cells.EndRow();
      column = 0;
    } else {
      field += c;
      at_field_start = false;
    }
    if (refused) return std::unexpected(*refused);
  }
  if (auto refused = end_field()) return std::unexpected(*refused);
  if (auto refused = cells.EndRow()) return std::unexpected(*refused);
  return cells.Take();
}

// ---- The column of names ---------------------------------------------------

enum class Role { kNone, kFullName, kSurname, kGivenName, kPatronymic };

// A heading as compared: case folded, without dots, commas, colons,
// blanks, hyphens and underscores ("Ф.И.О." is "фио", "Аты-жөні" "атыжөні").
std::string HeadingKey(std::string_view heading) {
  std::string folded = common::FoldCase(heading);
  std::string key;
  for (std::size_t i = 0; i < folded.size(); ++i) {
    char c = folded[i];
    if (std::string_view(".,: -_\t").find(c) != std::string_view::npos) continue;
    if (folded.compare(i, 2, "\xC2\xA0") == 0) {  // a no-break space
      ++i;
      continue;
    }
    key += c;
  }
  return key;
}

// Headings of a column of whole names, taken with whatever follows them
// ("ФИО ученика", "Оқушының аты-жөні (толық)").
constexpr std::string_view kFullNameStarts[] = {
    "фио", "фамилияимя",      "фамилияиимя",        "атыжөні", "оқушыныңатыжөні", "тегіаты",
    "таә", "оқушыныңтегіаты", "оқушылардыңатыжөні",
};
// Headings taken as they are: of whole names, or of the parts a name is
// joined from.
struct Heading {
  std::string_view key;
  Role role;
};
constexpr Heading kHeadings[] = {
    {"ученик", Role::kFullName},     {"ученики", Role::kFullName},
    {"учащийся", Role::kFullName},   {"учащиеся", Role::kFullName},
    {"оқушы", Role::kFullName},      {"оқушылар", Role::kFullName},
    {"name", Role::kFullName},       {"names", Role::kFullName},
    {"fullname", Role::kFullName},   {"student", Role::kFullName},
    {"students", Role::kFullName},   {"studentname", Role::kFullName},
    {"pupil", Role::kFullName},      {"pupilname", Role::kFullName},
    {"фамилия", Role::kSurname},     {"тегі", Role::kSurname},
    {"surname", Role::kSurname},     {"lastname", Role::kSurname},
    {"имя", Role::kGivenName},       {"аты", Role::kGivenName},
    {"firstname", Role::kGivenName}, {"givenname", Role::kGivenName},
    {"отчество", Role::kPatronymic}, {"әкесініңаты", Role::kPatronymic},
};

Role RoleOf(std::string_view heading) {
  std::string key = HeadingKey(heading);
  for (const auto& known : kHeadings) {
    if (known.key == key) return known.role;
  }
  for (std::string_view start : kFullNameStarts) {
    if (key.starts_with(start)) return Role::kFullName;
  }
  return Role::kNone;
}

bool HasLetter(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    // At each character's first byte.
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80 &&
        common::StartsWithLetter(text.substr(i))) {
      return true;
    }
  }
  return false;
}

// The columns a name is joined from, and the first row of names.
struct NameColumns {
  std::vector<std::size_t> columns;
  std::size_t first_row = 0;
};

std::string_view CellAt(const Cells& cells, std::size_t row, std::size_t column) {
  return column < cells[row].size() ? std::string_view(cells[row][column]) : std::string_view();
}

// Headings sit on one of the first rows, under a title or two.
constexpr std::size_t kRowsLookedForHeadings = 10;

std::optional<NameColumns> HeadedColumns(const Cells& cells) {
  for (std::size_t row = 0; row < std::min(cells.size(), kRowsLookedForHeadings); ++row) {
    std::optional<std::size_t> full, surname, given, patronymic;
    for (std::size_t column = 0; column < cells[row].size(); ++column) {
      Role role = RoleOf(cells[row][column]);
      auto take = [&](std::optional<std::size_t>& slot) {
        if (!slot) slot = column;
      };
      if (role == Role::kFullName) take(full);
      if (role == Role::kSurname) take(surname);
      if (role == Role::kGivenName) take(given);
      if (role == Role::kPatronymic) take(patronymic);
    }
    NameColumns found{{}, row + 1};
    if (full) {
      found.columns = {*full};
    } else {
      for (const auto& column : {surname, given, patronymic}) {
        if (column) found.columns.push_back(*column);
      }
    }
    if (!found.columns.empty()) return found;
  }
  return std::nullopt;
}

// The first column more than half of whose cells with text hold a letter:
// a column of list numbers, dates or marks is passed by.
std::optional<NameColumns> UnheadedColumn(const Cells& cells) {
  std::size_t width = 0;
  for (const auto& row : cells) width = std::max(width, row.size());
  for (std::size_t column = 0; column < width; ++column) {
    std::size_t filled = 0;
    std::size_t lettered = 0;
    for (std::size_t row = 0; row < cells.size(); ++row) {
      auto text = CellAt(cells, row, column);
      filled += !text.empty();
      lettered += HasLetter(text);
    }
    if (lettered > 0 && lettered * 2 > filled) return NameColumns{{column}, 0};
  }
  return std::nullopt;
}

}  // namespace

std::optional<Refused> CellsBuilder::Add(std::size_t column, std::string_view text) {
  text = common::TrimSpace(text);
  if (text.empty() || column >= kMaxColumns) return std::nullopt;
  if (++cell_count_ > kMaxCells) {
    return Refused{Refusal::kTooLarge, fmt::format("more than {} cells", kMaxCells)};
  }
  if (row_.size() <= column) row_.resize(column + 1);
  // Cut first, as a cut may leave a blank at the end.
  row_[column] = std::string(common::TrimSpace(CutCell(std::string(text))));
  text_bytes_ += row_[column].size();
  if (text_bytes_ > kMaxTextBytes) {
    return Refused{Refusal::kTooLarge, fmt::format("more than {} bytes of text", kMaxTextBytes)};
  }
  return std::nullopt;
}

std::optional<Refused> CellsBuilder::EndRow() {
  if (row_.empty()) return std::nullopt;
  if (cells_.size() == kMaxRows) {
    return Refused{Refusal::kTooLarge, fmt::format("more than {} rows", kMaxRows)};
  }
  cells_.push_back(std::move(row_));
  row_.clear();
  return std::nullopt;
}

std::string CutCell(std::string text) {
  if (text.size() <= kMaxCellBytes) return text;
  std::size_t end = kMaxCellBytes;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  text.resize(end);
  return text;
}

std::expected<Cells, Refused> ReadTextCells(std::string_view bytes) {
  auto text = DecodeText(bytes);
  if (!text) {
    return Refuse(Refusal::kBroken,
                  "the text is in none of UTF-8, UTF-16 with a byte order mark or Windows-1251");
  }
  return SplitFields(*text, DetectSeparator(*text));
}

std::expected<std::vector<std::string>, Refused> NamesIn(const Cells& cells) {
  auto found = HeadedColumns(cells);
  if (!found) found = UnheadedColumn(cells);
  if (!found) return Refuse(Refusal::kEmpty, "no column holds names");
  std::vector<std::string> names;
  for (std::size_t row = found->first_row; row < cells.size(); ++row) {
    std::string name;
    for (std::size_t column : found->columns) {
      auto part = CellAt(cells, row, column);
      if (part.empty()) continue;
      if (!name.empty()) name += ' ';
      name += part;
    }
    // A name has letters, or the "?" a code page put for a letter it lacks;
    // a count or a date under the names is none.
    if (!HasLetter(name) && name.find('?') == std::string::npos) continue;
    if (names.size() == kMaxNames) {
      return Refuse(Refusal::kTooMany, fmt::format("more than {} names", kMaxNames));
    }
    names.push_back(std::move(name));
  }
  if (names.empty()) return Refuse(Refusal::kEmpty, "the column of names holds none");
  return names;
}

std::expected<std::vector<std::string>, Refused> ReadNames(std::string_view file_name,
                                                           std::string_view bytes) {
  if (bytes.size() > kMaxFileBytes) {
    return Refuse(Refusal::kTooLarge,
                  fmt::format("the file is larger than {} bytes", kMaxFileBytes));
  }
  std::string extension = ExtensionOf(file_name);
  std::expected<Cells, Refused> cells;
  if (extension == "xlsx") {
    cells = ReadXlsxCells(bytes);
  } else if (extension == "csv" || extension == "txt") {
    cells = ReadTextCells(bytes);
  } else {
    return Refuse(Refusal::kFormat, "the file is not .xlsx, .csv or .txt");
  }
  if (!cells) return std::unexpected(cells.error());
  if (cells->empty()) return Refuse(Refusal::kEmpty, "the file holds no text");
  return NamesIn(*cells);
}

}  // namespace sheet::names
