#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sheet/exchange.h"

// A class list read out of a file a teacher sent: the first sheet of an
// .xlsx, or the lines of a .csv or .txt, read into rows of cells; then the
// column of names found in them. Every file is untrusted: what it may make
// the service read, inflate and keep is capped below, and a file past a cap
// is refused rather than read in part.
namespace sheet::names {

// Rows holding any text, and cells holding any, read from a file.
inline constexpr std::size_t kMaxRows = 5000;
inline constexpr std::size_t kMaxCells = 50000;
// Cells further right (column CW on) are not read: a class list's names
// are never there.
inline constexpr std::size_t kMaxColumns = 100;
// A longer cell's text is cut to this many bytes (at a character's start).
inline constexpr std::size_t kMaxCellBytes = 1024;
// The text of all the cells read, which bounds what a file of a few
// strings shared by many cells makes the service hold.
inline constexpr std::size_t kMaxTextBytes = 4 << 20;
// Each part of an .xlsx inflated, by its declared size and by the bytes
// that really come out.
inline constexpr std::size_t kMaxPartBytes = 8 << 20;
inline constexpr std::size_t kMaxSharedStrings = 100000;

struct Refused {
  Refusal kind;
  std::string message;  // English, for the log; names no value of the file
};

// A sheet's rows in file order, the rows without text left out; a row's
// cells by column, "" where a cell is empty.
using Cells = std::vector<std::vector<std::string>>;

// Collects a file's rows of cells within the caps; the rows without text
// are left out.
class CellsBuilder {
 public:
  // Adds a cell to the current row, trimmed and cut; none past kMaxColumns.
  std::optional<Refused> Add(std::size_t column, std::string_view text);
  std::optional<Refused> EndRow();
  Cells Take() { return std::move(cells_); }

 private:
  Cells cells_;
  std::vector<std::string> row_;
  std::size_t cell_count_ = 0;
  std::size_t text_bytes_ = 0;
};

// The names in file_name's file: its extension (any case) says how to read
// it: .xlsx, .csv or .txt.
std::expected<std::vector<std::string>, Refused> ReadNames(std::string_view file_name,
                                                           std::string_view bytes);

// The first sheet of a workbook (sheet/xlsx_cells.cpp).
std::expected<Cells, Refused> ReadXlsxCells(std::string_view bytes);

// Text in UTF-8 (with or without a byte order mark), UTF-16 with its byte
// order mark, or else Windows-1251; its fields separated by tabs, ";" or ","
// (whichever most of its first lines hold), or one field a line.
std::expected<Cells, Refused> ReadTextCells(std::string_view bytes);

// The names in the column headed as one (ФИО, Аты-жөні, Name...), or in the
// columns of surnames and given names joined; with no such heading in the
// first rows, the first column whose cells mostly hold letters.
std::expected<std::vector<std::string>, Refused> NamesIn(const Cells& cells);

// text cut to at most kMaxCellBytes, at the start of a character.
std::string CutCell(std::string text);

}  // namespace sheet::names
