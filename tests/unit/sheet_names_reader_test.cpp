/*
 * Feeds ReadNames bytes built in memory, with a file name for its extension, and checks the
 * pupils' names that come back or the kind of refusal. Rows of Case go through Check, which
 * compares names or a refusal depending on whether the row sets one. Text rows get their bytes
 * from literals, Encode and Lines, workbook rows mostly from XlsxOf, PackageOf and SheetXml.
 * Inputs meant to pass a limit are sized from the reader's own constants, apart from the literal
 * 201 in the text test, so they follow a limit that changes.
 */
#include <gtest/gtest.h>
#include <iconv.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "sheet/names_reader.h"
#include "support/class_list_files.h"

namespace sheet::names {
namespace {

using testsupport::PackageOf;
using testsupport::SheetXml;
using testsupport::XlsxOf;
using Names = std::vector<std::string>;

// UTF-8 text in another encoding, as a teacher's computer saves it.
std::string Encode(const std::string& text, const char* to) {
  // iconv_open takes the target encoding first and the source second, and reports failure as -1
  // cast to its handle type, not as null.
  iconv_t cd = iconv_open(to, "UTF-8");
  if (cd == reinterpret_cast<iconv_t>(-1)) throw std::runtime_error("no iconv to this encoding");
  // Four bytes out for each byte in is ample for the encodings used here: an ASCII byte becomes
  // two in UTF-16, and a two-byte Cyrillic letter becomes one in Windows-1251.
  std::string out(text.size() * 4 + 4, '\0');
  // iconv's signature wants a non-const input pointer, which it moves forward without writing to
  // the text behind it.
  char* in = const_cast<char*>(text.data());
  std::size_t in_left = text.size();
  char* to_byte = out.data();
  std::size_t room = out.size();
  std::size_t done = iconv(cd, &in, &in_left, &to_byte, &room);
  // Closed before the result is checked, so the throw below does not leak the descriptor.
  iconv_close(cd);
  if (done == static_cast<std::size_t>(-1)) throw std::runtime_error("not encodable");
  // iconv has lowered room by the bytes it wrote, so what remains is the unused tail. For "7А", 3
  // bytes of UTF-8, the buffer is 16 bytes; UTF-16LE writes 4, room ends at 12, and 4 bytes are
  // kept.
  out.resize(out.size() - room);
  return out;
}

// Numbers the lines from 1, so Lines("Pupil ", 2) gives "Pupil 1\nPupil 2\n". An empty prefix
// gives rows of digits alone, which hold no name.
std::string Lines(const std::string& line, int count) {
  std::string text;
  for (int i = 1; i <= count; ++i) text += line + std::to_string(i) + "\n";
  return text;
}

// One input and its one expected outcome. A row that leaves refusal unset expects names; a row
// that sets it leaves names empty, because Check does not look at them then.
struct Case {
  const char* label;
  const char* file_name;
  std::string bytes;
  Names names;                       // when read
  std::optional<Refusal> refusal{};  // when refused
};

// The ASSERT macros return from this function only, so a failing row does not stop the caller's
// loop from checking the rows after it.
void Check(const Case& c) {
  SCOPED_TRACE(c.label);
  auto read = ReadNames(c.file_name, c.bytes);
  if (c.refusal) {
    // Must stop here when names were read, since there would be no error to look at below. The
    // streamed message is evaluated only on failure, when a value does exist.
    ASSERT_FALSE(read.has_value()) << "read " << read->size() << " names";
    EXPECT_EQ(read.error().kind, *c.refusal) << read.error().message;
    EXPECT_FALSE(read.error().message.empty());
    return;
  }
  ASSERT_TRUE(read.has_value()) << read.error().message;
  EXPECT_EQ(*read, c.names);
}

const Names kTwo = {"Ахметова Айгерим", "Бекова Дана"};

// The same two pupils come back from most rows, so what varies is the encoding, the separator, the
// heading and the junk around the names.
TEST(ReadNames, ReadsTextInEachEncodingAndSeparator) {
  // The list numbers and the class column surround the names, so a reader that took the first
  // column, or whole lines, would fail.
  const std::string headed = "№;ФИО;Класс\n1;Ахметова Айгерим;7А\n2;Бекова Дана;7А\n";
  // Surname and given name sit in separate columns and have to come back joined by one space. The
  // CRLF endings must not leave a carriage return in a cell.
  const std::string tabbed = "Фамилия\tИмя\tКласс\r\nАхметова\tАйгерим\t7А\r\nБекова\tДана\t7А\r\n";
  const Case cases[] = {
      {"UTF-8, one name a line", "7А.txt", "Ахметова Айгерим\nБекова Дана", kTwo},
      {"UTF-8 with a byte order mark, ;", "list.CSV", "\xEF\xBB\xBF" + headed, kTwo},
      {"Windows-1251, ;", "list.csv", Encode(headed, "WINDOWS-1251"), kTwo},
      {"Windows-1251 keeps the ? put for Kazakh letters",
       "list.csv",
       Encode("Ф.И.О.,Класс\n?сем Ж?мабек,7Б\nБекова Дана,7Б\n", "WINDOWS-1251"),
       {"?сем Ж?мабек", "Бекова Дана"}},
      {"UTF-16LE with its mark, tabs, surname and given name joined", "list.txt",
       "\xFF\xFE" + Encode(tabbed, "UTF-16LE"), kTwo},
      {"UTF-16BE with its mark", "list.txt", "\xFE\xFF" + Encode(tabbed, "UTF-16BE"), kTwo},
      {"commas, a quoted name holding one",
       "list.csv",
       "Name,Grade\n\"Ахметова, Айгерим\",7\n\"Бекова \"\"Дана\"\"\",7\n",
       {"Ахметова, Айгерим", "Бекова \"Дана\""}},
      {"Kazakh headings under a title, empty rows skipped",
       "list.csv",
       "Сынып тізімі 7А;;\n;;\nТегі;Аты;Әкесінің аты\nӘлиев;Нұрлан;Серікұлы\n\n;;\n"
       "Бекова;Дана;\n",
       {"Әлиев Нұрлан Серікұлы", "Бекова Дана"}},
      {"a heading in any case, with blanks and dots", "list.csv",
       "nr;  оқушының аты-жөні ;\n1;Ахметова Айгерим;\n2;Бекова Дана;\n", kTwo},
      {"a heading with more words after it", "list.csv",
       "Т.А.Ә. (толық);Оқушының туған күні\nАхметова Айгерим;01.05.2013\nБекова Дана;\n", kTwo},
      {"Фамилия, имя as one heading", "list.txt",
       "Student ID\tФамилия, имя\n17\tАхметова Айгерим\n18\tБекова Дана\n", kTwo},
      {"no heading: the first column of letters, not the list numbers", "list.txt",
       "1\tАхметова Айгерим\t5\n2\tБекова Дана\t4\n", kTwo},
      {"cells trimmed, a count under the names left out", "list.csv",
       "ФИО\n  Ахметова Айгерим \n\xC2\xA0Бекова Дана\n25\n", kTwo},
  };
  for (const auto& c : cases) Check(c);
}

TEST(ReadNames, RefusesTextItCannotTakeNamesFrom) {
  // The NUL row passes a length because a plain literal would end at the NUL: 16 bytes of surname,
  // the NUL and 6 bytes of the given name make 23. The cut UTF-16 row has 3 bytes after its mark,
  // one whole unit (10 04, the letter А) and half of another.
  const Case cases[] = {
      {"an empty file", "list.csv", "", {}, Refusal::kEmpty},
      {"blank lines only", "list.txt", "\n \r\n;;\n", {}, Refusal::kEmpty},
      {"numbers only", "list.csv", "1;5\n2;4\n", {}, Refusal::kEmpty},
      {"an .xls", "list.xls", "Ахметова Айгерим", {}, Refusal::kFormat},
      {"an .ods", "list.ods", "Ахметова Айгерим", {}, Refusal::kFormat},
      {"a .docx", "list.docx", "Ахметова Айгерим", {}, Refusal::kFormat},
      {"no extension", "list", "Ахметова Айгерим", {}, Refusal::kFormat},
      {"UTF-16 cut in a character", "list.txt", "\xFF\xFE\x10\x04\x30", {}, Refusal::kBroken},
      {"a NUL", "list.txt", std::string("Ахметова\0Айгерим", 23), {}, Refusal::kBroken},
      {"201 names", "list.txt", Lines("Pupil ", 201), {}, Refusal::kTooMany},
      {"more rows than read", "list.txt", Lines("", kMaxRows + 1), {}, Refusal::kTooLarge},
      {"a body over the limit",
       "list.txt",
       std::string(kMaxFileBytes + 1, 'a'),
       {},
       Refusal::kTooLarge},
  };
  for (const auto& c : cases) Check(c);
  // The other side of the limit: exactly kMaxNames names are still read. The cast is there because
  // Lines counts in int.
  auto most = ReadNames("list.txt", Lines("Pupil ", static_cast<int>(kMaxNames)));
  ASSERT_TRUE(most.has_value()) << most.error().message;
  EXPECT_EQ(most->size(), kMaxNames);
}

TEST(ReadNames, ReadsTheFirstSheetOfAWorkbook) {
  // The heading stands on the third row, under a title and an empty row, and another empty row
  // splits the pupils, so neither position nor an unbroken block may be relied on.
  const std::vector<std::vector<std::string>> headed = {
      {"7А сыныбының тізімі"},
      {},
      {"№", "Оқушының аты-жөні", "Туған күні"},
      {"1", "Ахметова Айгерим", "2013-05-01"},
      {},
      {"2", "Бекова Дана", "2013-07-12"},
  };
  // In the prefixed row the heading is inline and the pupils are shared strings 0 and 1. String 0
  // is split into two runs, "Ахметова " and "Айгерим", which must be joined, while the text under
  // rPh must be left out.
  const Case cases[] = {
      {"shared strings", "7А.xlsx", XlsxOf(headed), kTwo},
      {"inline strings", "7А.XLSX", XlsxOf(headed, /*inline_strings=*/true), kTwo},
      {"Фамилия and Имя joined", "list.xlsx",
       XlsxOf({{"Фамилия", "Имя"}, {"Ахметова", "Айгерим"}, {"Бекова", "Дана"}}), kTwo},
      {"no heading", "list.xlsx", XlsxOf({{"1", "Ахметова Айгерим"}, {"2", "Бекова Дана"}}), kTwo},
      {"cells with no reference, a prefix on every element, an absolute target", "list.xlsx",
       PackageOf(
           R"(<x:worksheet xmlns:x="http://schemas.openxmlformats.org/spreadsheetml/2006/main">)"
           R"(<x:sheetData><x:row><x:c t="inlineStr"><x:is><x:t>ФИО</x:t></x:is></x:c></x:row>)"
           R"(<x:row><x:c t="s"><x:v>0</x:v></x:c></x:row>)"
           R"(<x:row><x:c t="s"><x:v>1</x:v></x:c></x:row></x:sheetData></x:worksheet>)",
           R"(<sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">)"
           R"(<si><r><t>Ахметова </t></r><r><t>Айгерим</t></r><rPh><t>ignored</t></rPh></si>)"
           R"(<si><t>Бекова Дана</t></si></sst>)"),
       kTwo},
  };
  for (const auto& c : cases) Check(c);
}

// A part that inflates to more than the cap, once declaring its size and
// once declaring less than comes out of it.
std::string ZipBomb(bool declare_less) {
  // The spaces alone pass the cap by one byte, before the sheet's markup is added, yet they
  // compress to a small archive.
  std::string archive = PackageOf(SheetXml(std::string(kMaxPartBytes + 1, ' ')));
  // The lowered size of 100 bytes means a check of the declared size alone would let the part
  // through; the bytes that really come out have to be counted.
  return declare_less ? testsupport::DeclaringSize(archive, "xl/worksheets/list.xml", 100)
                      : archive;
}

TEST(ReadNames, RefusesHostileAndBrokenWorkbooks) {
  const std::string valid = XlsxOf({{"ФИО"}, {"Ахметова Айгерим"}});
  std::vector<std::vector<std::string>> pupils{{"ФИО"}};
  // The loop includes kMaxNames itself, so the sheet holds one name more than allowed below its
  // heading.
  for (std::size_t i = 0; i <= kMaxNames; ++i) pupils.push_back({"Pupil " + std::to_string(i)});
  std::string row = "<row>";
  for (std::size_t i = 0; i < kMaxColumns; ++i) row += "<c t=\"inlineStr\"><is><t>a</t></is></c>";
  row += "</row>";
  std::string rows;
  // The division rounds down and the loop runs once more, so the cells pass kMaxCells whatever the
  // remainder: with 10 cells and 3 columns, i goes 0 to 3 and 4 rows give 12 cells.
  for (std::size_t i = 0; i <= kMaxCells / kMaxColumns; ++i) rows += row;
  std::string shared_row = "<row>";
  for (std::size_t i = 0; i < kMaxColumns; ++i) shared_row += "<c t=\"s\"><v>0</v></c>";
  shared_row += "</row>";
  std::string shared_rows;
  // Enough cells point at shared string 0 for their text together to pass kMaxTextBytes, though
  // the file stores that string once. With a total of 100 bytes, cells of 10 and 4 columns, 3 rows
  // make 12 cells and 120 bytes.
  for (std::size_t i = 0; i <= kMaxTextBytes / kMaxCellBytes / kMaxColumns; ++i) {
    shared_rows += shared_row;
  }
  // Refers to the entity b that the document type row declares. That row writes its own XML
  // declaration, so it cuts this one off up to "?>"; a second declaration after the document type
  // would be malformed for another reason.
  const std::string sheet = SheetXml("<row><c t=\"inlineStr\"><is><t>&b;</t></is></c></row>");
  const Case cases[] = {
      {"a zip bomb declaring its size", "b.xlsx", ZipBomb(false), {}, Refusal::kTooLarge},
      {"a zip bomb declaring less", "b.xlsx", ZipBomb(true), {}, Refusal::kTooLarge},
      {"a document type declaring entities",
       "b.xlsx",
       PackageOf(R"(<?xml version="1.0"?><!DOCTYPE worksheet [<!ENTITY a "Ахметова">)"
                 R"(<!ENTITY b "&a;&a;&a;&a;">]>)" +
                 sheet.substr(sheet.find("?>") + 2)),
       {},
       Refusal::kBroken},
      {"an entity never declared",
       "b.xlsx",
       PackageOf(SheetXml("<row><c t=\"inlineStr\"><is><t>&a;</t></is></c></row>")),
       {},
       Refusal::kBroken},
      {"XML cut short",
       "b.xlsx",
       PackageOf(SheetXml("<row><c>").substr(0, 150)),
       {},
       Refusal::kBroken},
      {"a shared string not there",
       "b.xlsx",
       PackageOf(SheetXml("<row><c t=\"s\"><v>3</v></c></row>")),
       {},
       Refusal::kBroken},
      {"a zip cut in half", "b.xlsx", valid.substr(0, valid.size() / 2), {}, Refusal::kBroken},
      {"not a zip", "b.xlsx", "Ахметова Айгерим", {}, Refusal::kBroken},
      {"a password-protected book (OLE)",
       "b.xlsx",
       std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + std::string(504, '\0'),
       {},
       Refusal::kBroken},
      {"formulas with no value stored",
       "b.xlsx",
       PackageOf(SheetXml("<row><c r=\"A1\"><f>B1&amp;C1</f></c></row>"
                          "<row><c r=\"A2\"><f>B2&amp;C2</f></c></row>")),
       {},
       Refusal::kEmpty},
      {"an empty sheet", "b.xlsx", XlsxOf({}), {}, Refusal::kEmpty},
      {"201 names", "b.xlsx", XlsxOf(pupils), {}, Refusal::kTooMany},
      {"a long string shared by many cells",
       "b.xlsx",
       PackageOf(SheetXml(shared_rows),
                 "<sst><si><t>" + std::string(kMaxCellBytes, 'a') + "</t></si></sst>"),
       {},
       Refusal::kTooLarge},
      {"more cells than read", "b.xlsx", PackageOf(SheetXml(rows)), {}, Refusal::kTooLarge},
  };
  for (const auto& c : cases) Check(c);
}

}  // namespace
}  // namespace sheet::names
