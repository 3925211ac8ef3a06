#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "common/error.h"

// Class lists as teachers' files hold them, made for tests: workbooks
// written with libxlsxwriter, and packages put together part by part with
// libzip, for what no spreadsheet program writes.
namespace testsupport {

// A workbook whose first sheet holds rows (a cell of digits as a number,
// one starting with "=" as a formula with no value stored, "" left empty),
// with a second sheet after it. With inline_strings its texts are in the
// cells rather than in the shared strings.
std::string XlsxOf(const std::vector<std::vector<std::string>>& rows, bool inline_strings = false);

// A zip archive of the parts, deflated, in their order.
std::string ZipOf(const std::vector<std::pair<std::string, std::string>>& parts);

// The smallest package of a workbook: the sheet's XML as given (the
// worksheet part's whole text), and shared strings when given.
std::string PackageOf(std::string sheet_xml, std::string shared_strings_xml = {});

// The archive with the uncompressed size of the entry part, in its local
// header and in the central directory, rewritten to declared: an entry that
// inflates to more than it says.
std::string DeclaringSize(std::string archive, const std::string& part, std::uint32_t declared);

// A worksheet part whose <sheetData> holds rows_xml.
std::string SheetXml(const std::string& rows_xml);

// A class list as a school keeps it, saved by a spreadsheet program: a title
// row, then "Фамилия", "Имя" and a birth date for each of the names (a
// name's first word its surname), written as dir/source/list.xlsx and saved
// by LibreOffice into dir/saved as list.<extension> in each format
// (LibreOffice's "extension:filter" form).
common::Status SaveSchoolListWithLibreOffice(const std::vector<std::string>& names,
                                             const std::filesystem::path& dir,
                                             const std::vector<std::string>& formats);

}  // namespace testsupport
