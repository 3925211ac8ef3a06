/*
 * Builds workbook and zip files for tests and hands them back as byte strings. XlsxOf and ZipOf
 * each write a file in their own temporary directory and read it back before returning, and they
 * report library failures by throwing. PackageOf wraps hand-written sheet XML, such as SheetXml
 * gives, in the few parts a workbook needs and packs them through ZipOf. DeclaringSize then
 * patches the bytes of a finished archive. SaveSchoolListWithLibreOffice writes an XlsxOf workbook
 * to disk and has LibreOffice save it in other formats.
 */
#include "support/class_list_files.h"

#include <xlsxwriter.h>
#include <zip.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "support/libreoffice.h"
#include "support/process.h"
#include "support/sheet_workbook.h"

namespace testsupport {

namespace {

// Signs, points and spaces make a text fail, so "01.05.2013" stays a string cell, while "007"
// passes and is stored as the number 7.
bool AllDigits(const std::string& text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

}  // namespace

std::string XlsxOf(const std::vector<std::vector<std::string>>& rows, bool inline_strings) {
  SheetTempDir dir;
  std::string path = (dir.path() / "list.xlsx").string();
  lxw_workbook_options options{};
  // In constant memory mode libxlsxwriter writes strings into the cells and flushes each row when
  // a later one begins, so cells must be written in row order, as the loops below do.
  options.constant_memory = inline_strings ? LXW_TRUE : LXW_FALSE;
  std::string tmpdir = dir.path().string();
  // The options hold a bare pointer, so tmpdir has to outlive the workbook.
  options.tmpdir = tmpdir.data();
  lxw_workbook* workbook = workbook_new_opt(path.c_str(), &options);
  if (workbook == nullptr) throw std::runtime_error("libxlsxwriter cannot make " + path);
  lxw_worksheet* sheet = workbook_add_worksheet(workbook, "Тізім");
  for (std::size_t r = 0; r < rows.size(); ++r) {
    for (std::size_t c = 0; c < rows[r].size(); ++c) {
      const std::string& text = rows[r][c];
      auto row = static_cast<lxw_row_t>(r);
      auto col = static_cast<lxw_col_t>(c);
      if (text.empty()) continue;
      if (AllDigits(text)) {
        worksheet_write_number(sheet, row, col, std::stod(text), nullptr);
      } else if (text.starts_with('=')) {
        worksheet_write_formula(sheet, row, col, text.c_str(), nullptr);
      } else {
        worksheet_write_string(sheet, row, col, text.c_str(), nullptr);
      }
    }
  }
  lxw_worksheet* other = workbook_add_worksheet(workbook, "Other");
  worksheet_write_string(other, 0, 0, "Not a name list", nullptr);
  worksheet_write_string(other, 1, 0, "Someone Else", nullptr);
  // The file is only put together here. workbook_close frees the workbook even when it fails, so
  // the error path has nothing left to release.
  if (workbook_close(workbook) != LXW_NO_ERROR) {
    throw std::runtime_error("libxlsxwriter cannot write " + path);
  }
  return ReadFile(path);
}

std::string ZipOf(const std::vector<std::pair<std::string, std::string>>& parts) {
  SheetTempDir dir;
  std::string path = (dir.path() / "parts.zip").string();
  int error = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (archive == nullptr) throw std::runtime_error("libzip cannot make " + path);
  for (const auto& [name, content] : parts) {
    // The last argument 0 leaves the buffer with the caller. libzip reads it only in zip_close, so
    // parts must stay unchanged until then.
    zip_source_t* source = zip_source_buffer(archive, content.data(), content.size(), 0);
    // A successful zip_file_add takes over the source; after a failure it is still ours and must
    // be freed. With ZIP_FL_OVERWRITE a repeated name replaces the earlier entry.
    if (source == nullptr ||
        zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE) < 0) {
      zip_source_free(source);
      zip_discard(archive);
      throw std::runtime_error("libzip cannot add " + name);
    }
  }
  // A failed zip_close leaves the archive open, hence the discard.
  if (zip_close(archive) != 0) {
    zip_discard(archive);
    throw std::runtime_error("libzip cannot write " + path);
  }
  return ReadFile(path);
}

std::string DeclaringSize(std::string archive, const std::string& part, std::uint32_t declared) {
  std::string size;
  // Zip fields are little-endian: 1000 (0x3E8) becomes the bytes E8 03 00 00.
  for (int i = 0; i < 4; ++i) size += static_cast<char>((declared >> (8 * i)) & 0xFF);
  struct Header {
    std::string signature;
    std::size_t name_at;  // from the signature
    std::size_t size_at;
  };
  // The local header has 30 fixed bytes before the name and the central directory record 46; the
  // uncompressed size sits at 22 and 24.
  for (const auto& header : {Header{std::string("PK\x03\x04", 4), 30, 22},
                             Header{std::string("PK\x01\x02", 4), 46, 24}}) {
    for (std::size_t at = archive.find(header.signature); at != std::string::npos;
         at = archive.find(header.signature, at + 1)) {
      // Comparing the name picks out the wanted entry. Four bytes replace four, so every offset in
      // the archive stays valid.
      if (archive.compare(at + header.name_at, part.size(), part) == 0) {
        archive.replace(at + header.size_at, 4, size);
      }
    }
  }
  return archive;
}

// rows_xml goes in unescaped, so a caller can also pass broken markup.
std::string SheetXml(const std::string& rows_xml) {
  return R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
         R"(<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">)"
         "<sheetData>" +
         rows_xml + "</sheetData></worksheet>";
}

std::string PackageOf(std::string sheet_xml, std::string shared_strings_xml) {
  constexpr char kRelationships[] =
      "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
  // A reader follows the relationships from the root to the workbook, then by rId7 to the sheet.
  // One target is absolute and the other relative to xl/, so both forms get resolved.
  std::vector<std::pair<std::string, std::string>> parts = {
      {"_rels/.rels",
       std::string(
           R"(<?xml version="1.0" encoding="UTF-8"?>)"
           R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
           R"(<Relationship Id="rId1" Type=")") +
           kRelationships + R"(/officeDocument" Target="xl/workbook.xml"/></Relationships>)"},
      {"xl/workbook.xml",
       std::string(R"(<?xml version="1.0" encoding="UTF-8"?>)"
                   R"(<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" )"
                   R"(xmlns:r=")") +
           kRelationships +
           R"("><sheets><sheet name="List" sheetId="1" r:id="rId7"/></sheets></workbook>)"},
      {"xl/_rels/workbook.xml.rels",
       std::string(
           R"(<?xml version="1.0" encoding="UTF-8"?>)"
           R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
           R"(<Relationship Id="rId7" Type=")") +
           kRelationships + R"(/worksheet" Target="/xl/worksheets/list.xml"/>)" +
           (shared_strings_xml.empty()
                ? std::string()
                : std::string(R"(<Relationship Id="rId8" Type=")") + kRelationships +
                      R"(/sharedStrings" Target="sharedStrings.xml"/>)") +
           "</Relationships>"},
      {"xl/worksheets/list.xml", std::move(sheet_xml)},
  };
  if (!shared_strings_xml.empty()) {
    // In another case than its relationship names it, as part names are
    // compared without case.
    parts.emplace_back("xl/SharedStrings.xml", std::move(shared_strings_xml));
  }
  return ZipOf(parts);
}

common::Status SaveSchoolListWithLibreOffice(const std::vector<std::string>& names,
                                             const std::filesystem::path& dir,
                                             const std::vector<std::string>& formats) {
  std::vector<std::vector<std::string>> rows = {{"7А сыныбы"}, {"Фамилия", "Имя", "Туған күні"}};
  for (const auto& name : names) {
    // Splits at the first space only: "A B C" gives "A" and "B C".
    auto blank = name.find(' ');
    rows.push_back({name.substr(0, blank), name.substr(blank + 1), "01.05.2013"});
  }
  std::filesystem::path source = dir / "source" / "list.xlsx";
  std::filesystem::create_directories(source.parent_path());
  // The temporary stream closes at the end of this statement, so the file is complete before
  // LibreOffice opens it.
  std::ofstream(source, std::ios::binary) << XlsxOf(rows);
  std::filesystem::create_directories(dir / "saved");
  for (const auto& format : formats) {
    // The first failing format ends the run; files saved before it stay in place.
    RETURN_IF_ERROR(ConvertWithLibreOffice({source}, format, dir / "saved", false));
  }
  return {};
}

}  // namespace testsupport
