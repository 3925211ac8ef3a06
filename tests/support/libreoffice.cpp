/*
 * Drives soffice, pdftotext and pdfinfo as child processes and turns their results into values a
 * test can compare. Run starts a program, enforces a time limit and gives back its output, or an
 * error on a time-out or non-zero exit. Conversion leaves its results as files in the output
 * folder, while the PDF functions read the text the tools print. ParseCsv stands apart and works
 * on text already in memory.
 */
#include "support/libreoffice.h"

#include <chrono>
#include <cstdio>
#include <fstream>
#include <regex>

#include "support/process.h"
#include "support/sheet_workbook.h"

namespace testsupport {

namespace {

using namespace std::chrono_literals;

// Formulas of an OOXML file computed on every load (0), instead of never (1,
// the default, which shows the stored values).
constexpr char kRecalculateOnLoad[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<oor:items xmlns:oor="http://openoffice.org/2001/registry"
           xmlns:xs="http://www.w3.org/2001/XMLSchema"
           xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance">
<item oor:path="/org.openoffice.Office.Calc/Formula/Load"><prop oor:name="OOXMLRecalcMode" oor:op="fuse"><value>0</value></prop></item>
</oor:items>
)";

common::Result<std::string> Run(const std::string& program, const std::vector<std::string>& args,
                                std::chrono::seconds limit) {
  auto child = ChildProcess::Start(program, args);
  if (!child) return common::Fail(child.error());
  auto status = child->Wait(limit);
  if (!status) {
    child->Kill();
    return common::Fail(common::ErrorKind::kInvalid, program + " did not finish in time");
  }
  if (*status != 0) {
    return common::Fail(
        common::ErrorKind::kInvalid,
        program + " failed (status " + std::to_string(*status) + "): " + child->Output());
  }
  return child->Output();
}

}  // namespace

common::Status ConvertWithLibreOffice(const std::vector<std::filesystem::path>& files,
                                      const std::string& format,
                                      const std::filesystem::path& out_dir, bool recalculate) {
  SheetTempDir profile;
  if (recalculate) {
    // The stream does not create folders, so "user" must exist first. The temporary stream closes
    // at the end of its statement, so the settings are on disk before soffice starts.
    std::filesystem::create_directories(profile.path() / "user");
    std::ofstream(profile.path() / "user" / "registrymodifications.xcu") << kRecalculateOnLoad;
  }
  std::vector<std::string> args = {"-env:UserInstallation=file://" + profile.path().string(),
                                   "--headless",
                                   "--norestore",
                                   "--convert-to",
                                   format,
                                   "--outdir",
                                   out_dir.string()};
  for (const auto& file : files) args.push_back(file.string());
  // One soffice run converts all the files, so the limit covers the whole batch.
  auto ran = Run("soffice", args, 300s);
  if (!ran) return common::Fail(ran.error());
  return {};
}

common::Result<std::string> PdfPageText(const std::filesystem::path& pdf, int page) {
  std::string number = std::to_string(page);
  // The same number as first and last page selects just that page, and "-" sends the text to
  // standard output, where Run collects it.
  return Run("pdftotext", {"-layout", "-f", number, "-l", number, pdf.string(), "-"}, 60s);
}

common::Result<PdfInfo> ReadPdfInfo(const std::filesystem::path& pdf) {
  auto text = Run("pdfinfo", {pdf.string()}, 60s);
  if (!text) return common::Fail(text.error());
  PdfInfo info;
  std::smatch match;
  if (std::regex_search(*text, match, std::regex(R"(Pages:\s+(\d+))"))) {
    info.pages = std::stoi(match[1]);
  }
  if (std::regex_search(*text, match, std::regex(R"(Page size:\s+([\d.]+) x ([\d.]+) pts)"))) {
    info.width_pt = std::stod(match[1]);
    info.height_pt = std::stod(match[2]);
  }
  // Fields keep their zeros when a pattern does not match, so a zero here means the output was not
  // understood.
  if (info.pages == 0 || info.width_pt == 0) {
    return common::Fail(common::ErrorKind::kInvalid, "unexpected pdfinfo output: " + *text);
  }
  return info;
}

// Reads one character at a time, with quoted telling whether commas and line ends are data or
// separators. For example, a,"b""c" and a line end give one row with the fields a and b"c.
std::vector<std::vector<std::string>> ParseCsv(const std::string& text) {
  std::vector<std::vector<std::string>> rows(1);
  std::string field;
  bool quoted = false;
  bool row_has_fields = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (quoted) {
      // A doubled quote stands for one quote; skipping the second keeps it from closing the field.
      if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
        field += '"';
        ++i;
      } else if (c == '"') {
        quoted = false;
      } else {
        field += c;
      }
    } else if (c == '"') {
      quoted = true;
    } else if (c == ',') {
      rows.back().push_back(std::move(field));
      // A moved-from string has no guaranteed content, so it is cleared before reuse.
      field.clear();
      row_has_fields = true;
    } else if (c == '\n' || c == '\r') {
      // A CR LF pair counts as one line end; otherwise it would add an extra row.
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      rows.back().push_back(std::move(field));
      field.clear();
      rows.emplace_back();
      row_has_fields = false;
    } else {
      field += c;
    }
  }
  // Each line end opens a new row. A last line without one still has its final field to store;
  // after a closing line end, or for empty text, the open row is empty and is removed.
  if (row_has_fields || !field.empty()) {
    rows.back().push_back(std::move(field));
  } else {
    rows.pop_back();
  }
  return rows;
}

}  // namespace testsupport
