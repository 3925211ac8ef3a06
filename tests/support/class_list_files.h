#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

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

}  // namespace testsupport
