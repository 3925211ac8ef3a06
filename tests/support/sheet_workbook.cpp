/*
 * Reads a workbook by running a Python script on it and parsing the JSON that the script prints.
 * The script loads the file twice, once for formulas and once for stored values, and joins the two
 * by cell coordinate. ReadWorkbook takes a path; ReadWorkbookBytes first writes the bytes into a
 * SheetTempDir and then calls it.
 */
#include "support/sheet_workbook.h"

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <stdexcept>

namespace testsupport {

namespace {

// Only double quotes inside: the script travels in single quotes on a shell line.
constexpr char kReader[] = R"(
import json, re, sys, openpyxl
import openpyxl.reader.excel as excel
from openpyxl.cell.text import Text
from openpyxl.xml.constants import SHEET_MAIN_NS
from openpyxl.xml.functions import iterparse

# Shared strings as spreadsheet programs show them: every _xHHHH_ is the
# character U+HHHH, read left to right (openpyxl itself only drops x005F_).
def read_string_table(xml_source):
    code = re.compile("_x([0-9A-Fa-f]{4})_")
    strings = []
    for _, node in iterparse(xml_source):
        if node.tag == "{%s}si" % SHEET_MAIN_NS:
            text = Text.from_tree(node).content
            strings.append(code.sub(lambda m: chr(int(m.group(1), 16)), text))
            node.clear()
    return strings
excel.read_string_table = read_string_table

path = sys.argv[1]
formulas = openpyxl.load_workbook(path)
values = openpyxl.load_workbook(path, data_only=True)
ws, vs = formulas.worksheets[0], values.worksheets[0]
cells = {}
for row in ws.iter_rows():
    for c in row:
        v = vs[c.coordinate].value
        fill = c.fill.fgColor.rgb if c.fill is not None and c.fill.fill_type else None
        cells[c.coordinate] = {
            "value": v.isoformat() if hasattr(v, "isoformat") else v,
            "formula": c.value if c.data_type == "f" else None,
            "type": c.data_type, "is_date": c.is_date, "format": c.number_format,
            "fill": fill if isinstance(fill, str) else None, "bold": bool(c.font.b)}
setup = ws.page_setup
import zipfile
from openpyxl.xml.functions import fromstring
# The footer as written, codes and all, since openpyxl takes it apart.
with zipfile.ZipFile(path) as book:
    sheet_xml = fromstring(book.read("xl/worksheets/sheet1.xml"))
footer = sheet_xml.find(".//{%s}oddFooter" % SHEET_MAIN_NS)
out = {"sheets": formulas.sheetnames, "max_row": ws.max_row, "freeze": ws.freeze_panes,
       "orientation": setup.orientation, "paper_size": setup.paperSize,
       "footer": footer.text if footer is not None else None,
       "fit_width": setup.fitToWidth,
       "fit_height": setup.fitToHeight,
       "fit_to_page": bool(ws.sheet_properties.pageSetUpPr is not None and
                           ws.sheet_properties.pageSetUpPr.fitToPage),
       "print_title_rows": ws.print_title_rows,
       "scale": setup.scale,
       "row_breaks": [b.id + 1 for b in ws.row_breaks.brk],
       "widths": {k: d.width for k, d in ws.column_dimensions.items()},
       "cells": cells}
print(json.dumps(out))
)";

// Closes the pipe on an early exit, such as an exception while the output grows; the normal path
// takes the pipe back and closes it itself.
struct PipeCloser {
  void operator()(FILE* pipe) const { pclose(pipe); }
};

}  // namespace

common::Result<nlohmann::json> ReadWorkbook(const std::filesystem::path& file) {
  std::string path = file.string();
  // The path goes between single quotes on the shell line, where a quote of its own would end the
  // argument early. Spaces and dollar signs need no such check, as the shell leaves them alone
  // there.
  if (path.find('\'') != std::string::npos) {
    return common::Fail(common::ErrorKind::kInvalid, "a quote in the path " + path);
  }
  // With -c, the argument after the script becomes sys.argv[1], the path it opens.
  std::string command = "/usr/bin/python3 -c '" + std::string(kReader) + "' '" + path + "'";
  std::unique_ptr<FILE, PipeCloser> pipe(popen(command.c_str(), "r"));
  if (!pipe) return common::Fail(common::ErrorKind::kInvalid, "cannot start python3");
  std::string output;
  char buffer[8192];
  // Reads to the end of the output before closing, since a script still writing to a closed pipe
  // would fail. A read may return fewer bytes than the buffer holds, so n is what gets appended.
  for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, pipe.get())) > 0;) {
    output.append(buffer, n);
  }
  // release() gives up ownership so that PipeCloser doesn't close the pipe a second time; pclose
  // waits for the shell and returns its status.
  int status = pclose(pipe.release());
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    return common::Fail(common::ErrorKind::kInvalid, "openpyxl cannot read " + path);
  }
  // With exceptions off, bad JSON comes back as a discarded value, which becomes an error result
  // below.
  auto doc = nlohmann::json::parse(output, nullptr, /*allow_exceptions=*/false);
  if (doc.is_discarded()) {
    return common::Fail(common::ErrorKind::kJson, "unreadable reader output: " + output);
  }
  return doc;
}

}  // namespace testsupport

namespace testsupport {

common::Result<nlohmann::json> ReadWorkbookBytes(const std::string& content) {
  SheetTempDir dir;
  std::filesystem::path file = dir.path() / "book.xlsx";
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // file before ReadWorkbook opens it. The folder is removed on return, when the JSON has already
  // been built.
  std::ofstream(file, std::ios::binary) << content;
  return ReadWorkbook(file);
}

SheetTempDir::SheetTempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "sheet-test.XXXXXX").string();
  // mkdtemp replaces the X's in place, so it needs a writable string, and pattern then holds the
  // real name.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

SheetTempDir::~SheetTempDir() {
  // The overload with an error code reports a failed removal without throwing; an exception
  // leaving a destructor would end the test program.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

}  // namespace testsupport
