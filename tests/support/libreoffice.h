#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "common/error.h"

// LibreOffice headless as a test's independent spreadsheet program: it opens
// our workbooks the way a teacher's computer does and prints or exports them.
namespace testsupport {

// A filter for --convert-to that writes the first sheet as CSV in UTF-8 with
// each cell's value itself rather than as formatted (0.85, not 85.0%).
inline constexpr char kCsvOfValues[] =
    "csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,false,false";

// Converts each file into out_dir (same name, the format's extension), with a
// private profile, so neither a running LibreOffice nor a read-only home
// interferes. With recalculate, formulas are computed afresh on opening
// instead of showing the values stored in the file.
common::Status ConvertWithLibreOffice(const std::vector<std::filesystem::path>& files,
                                      const std::string& format,
                                      const std::filesystem::path& out_dir, bool recalculate);

// The text of one page of a PDF (pdftotext -layout), pages counted from 1.
common::Result<std::string> PdfPageText(const std::filesystem::path& pdf, int page);

// What pdfinfo says about a PDF.
struct PdfInfo {
  int pages = 0;
  double width_pt = 0;  // of the first page
  double height_pt = 0;
};
common::Result<PdfInfo> ReadPdfInfo(const std::filesystem::path& pdf);

// A CSV text read into rows of fields (quotes and doubled quotes undone).
std::vector<std::vector<std::string>> ParseCsv(const std::string& text);

}  // namespace testsupport
