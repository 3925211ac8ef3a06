// What a class list's file costs the sheet service to read, in process: a
// class as teachers' files hold it, and the worst files the caps let through
// or refuse (a part inflating to the cap, the most cells, the largest text).
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <string>
#include <vector>

#include "sheet/names_reader.h"
#include "support/class_list_files.h"

namespace {

namespace names = sheet::names;

std::vector<std::vector<std::string>> Class(std::size_t pupils) {
  std::vector<std::vector<std::string>> rows = {{"№", "Оқушының аты-жөні", "Туған күні"}};
  for (std::size_t i = 1; i <= pupils; ++i) {
    rows.push_back({std::to_string(i), fmt::format("Ахметова Айгерим {}", i), "01.05.2013"});
  }
  return rows;
}

void Read(benchmark::State& state, const char* file_name, const std::string& bytes) {
  for (auto _ : state) {
    auto read = names::ReadNames(file_name, bytes);
    benchmark::DoNotOptimize(read);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}

void BM_NamesXlsxClassOf30(benchmark::State& state) {
  Read(state, "7А.xlsx", testsupport::XlsxOf(Class(30)));
}
BENCHMARK(BM_NamesXlsxClassOf30);

void BM_NamesCsvOf200(benchmark::State& state) {
  std::string csv;
  for (const auto& row : Class(200)) csv += fmt::format("{};{};{}\r\n", row[0], row[1], row[2]);
  Read(state, "7А.csv", csv);
}
BENCHMARK(BM_NamesCsvOf200);

// A sheet part of blanks past the cap once inflated, declaring 100 bytes:
// refused only once the cap's worth has been inflated and parsed.
void BM_NamesZipBombRefused(benchmark::State& state) {
  Read(state, "b.xlsx",
       testsupport::DeclaringSize(
           testsupport::PackageOf(testsupport::SheetXml(std::string(names::kMaxPartBytes, ' '))),
           "xl/worksheets/list.xml", 100));
}
BENCHMARK(BM_NamesZipBombRefused);

// Every cell the caps allow, each a reference to one long shared string.
void BM_NamesLargestTextRefused(benchmark::State& state) {
  std::string row = "<row>";
  for (std::size_t i = 0; i < names::kMaxColumns; ++i) row += "<c t=\"s\"><v>0</v></c>";
  row += "</row>";
  std::string rows;
  for (std::size_t i = 0; i <= names::kMaxCells / names::kMaxColumns; ++i) rows += row;
  Read(state, "b.xlsx",
       testsupport::PackageOf(
           testsupport::SheetXml(rows),
           "<sst><si><t>" + std::string(names::kMaxCellBytes, 'a') + "</t></si></sst>"));
}
BENCHMARK(BM_NamesLargestTextRefused);

// The most cells of short text, all read, then looked through for names.
void BM_NamesMostCells(benchmark::State& state) {
  std::string row = "<row>";
  for (std::size_t i = 0; i < names::kMaxColumns; ++i) {
    row += "<c t=\"inlineStr\"><is><t>1</t></is></c>";
  }
  row += "</row>";
  std::string rows;
  for (std::size_t i = 0; i < names::kMaxCells / names::kMaxColumns; ++i) rows += row;
  Read(state, "b.xlsx", testsupport::PackageOf(testsupport::SheetXml(rows)));
}
BENCHMARK(BM_NamesMostCells);

}  // namespace

BENCHMARK_MAIN();
