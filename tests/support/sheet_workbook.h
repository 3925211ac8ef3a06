#pragma once

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

#include "common/error.h"

// Reads a workbook with an independent reader (openpyxl under Debian's own
// python3) and returns what it saw of the first sheet as JSON:
//   {"sheets": [...], "max_row": N, "freeze": "C8", "orientation": "landscape",
//    "paper_size": 9, "footer": "&CPage &P of &N", "fit_to_page": true, "fit_width": 1,
//    "fit_height": 0, "print_title_rows": "7:7", "widths": {"A": 4.0, ...}, "cells": {"B8":
//    {"value": ..., "formula": "=SUM(..)" or null, "type": "s",
//                     "is_date": false, "format": "General", "fill": "FFFFC7CE" or null,
//                     "bold": false}}}
// "value" is the stored value, the cached result for a formula cell; dates are
// ISO texts; texts are as a spreadsheet program shows them (the file format's
// _xHHHH_ escapes decoded).
namespace testsupport {

common::Result<nlohmann::json> ReadWorkbook(const std::filesystem::path& file);
// The same for a workbook's bytes (a delivered document), read from a file of
// a private folder: tests that run side by side never read each other's.
common::Result<nlohmann::json> ReadWorkbookBytes(const std::string& content);

}  // namespace testsupport

namespace testsupport {

// A private directory under the system's temporary directory, removed with
// everything in it when the owner goes away.
class SheetTempDir {
 public:
  SheetTempDir();
  ~SheetTempDir();
  SheetTempDir(const SheetTempDir&) = delete;
  SheetTempDir& operator=(const SheetTempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace testsupport
