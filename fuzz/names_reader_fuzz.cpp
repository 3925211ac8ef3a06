// A class list's file in the sheet service: any bytes, named with any of the
// extensions a teacher's file may have, are either refused with a kind and a
// reason, or read into at most kMaxNames names, each one non-empty valid
// UTF-8 within what a name may hold. The same goes for any text as the
// worksheet or the shared strings of a workbook that is otherwise whole, so
// that the XML reading is reached as often as the archive's.

#include <fuzzer/FuzzedDataProvider.h>
#include <zip.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "check.h"
#include "common/text.h"
#include "sheet/names_reader.h"

namespace {

using fuzz::Check;
namespace names = sheet::names;

// At most three columns joined (surname, given name, patronymic).
constexpr std::size_t kMaxNameBytes = 3 * names::kMaxCellBytes + 2;

void CheckRead(std::string_view file_name, std::string_view bytes) {
  auto read = names::ReadNames(file_name, bytes);
  if (!read) {
    auto kind = static_cast<std::size_t>(read.error().kind);
    Check(kind < std::size(names::kRefusalWords), "a refusal is of a known kind");
    Check(!read.error().message.empty(), "a refusal says why");
    return;
  }
  Check(!read->empty(), "a file read gives names");
  Check(read->size() <= names::kMaxNames, "no more names than the limit");
  for (const auto& name : *read) {
    Check(!name.empty(), "no name is empty");
    Check(name.size() <= kMaxNameBytes, "no name is longer than its cells");
    Check(common::ToValidUtf8(name) == name, "every name is valid UTF-8");
    Check(common::TrimSpace(name) == name, "every name is trimmed");
  }
}

// A workbook of the given worksheet and shared strings, put together in
// memory.
std::string Workbook(const std::string& sheet, const std::string& shared) {
  const std::string relationships =
      "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
  const std::string parts[][2] = {
      {"_rels/.rels", "<Relationships><Relationship Id=\"a\" Type=\"" + relationships +
                          "/officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>"},
      {"xl/workbook.xml", "<workbook xmlns:r=\"" + relationships +
                              "\"><sheets><sheet r:id=\"s\"/></sheets></workbook>"},
      {"xl/_rels/workbook.xml.rels",
       "<Relationships><Relationship Id=\"s\" Type=\"" + relationships +
           "/worksheet\" Target=\"worksheets/sheet1.xml\"/><Relationship Id=\"t\" Type=\"" +
           relationships + "/sharedStrings\" Target=\"sharedStrings.xml\"/></Relationships>"},
      {"xl/worksheets/sheet1.xml", sheet},
      {"xl/sharedStrings.xml", shared},
  };
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
  Check(buffer != nullptr, "libzip makes a buffer");
  zip_source_keep(buffer);
  zip_t* archive = zip_open_from_source(buffer, ZIP_TRUNCATE, &error);
  Check(archive != nullptr, "libzip opens the buffer");
  for (const auto& part : parts) {
    zip_source_t* source = zip_source_buffer(archive, part[1].data(), part[1].size(), 0);
    Check(source != nullptr && zip_file_add(archive, part[0].c_str(), source, 0) >= 0,
          "libzip adds a part");
  }
  Check(zip_close(archive) == 0, "libzip writes the archive");
  std::string bytes;
  zip_stat_t stat;
  zip_stat_init(&stat);
  if (zip_source_stat(buffer, &stat) == 0 && zip_source_open(buffer) == 0) {
    bytes.resize(stat.size);
    Check(zip_source_read(buffer, bytes.data(), stat.size) == static_cast<zip_int64_t>(stat.size),
          "the archive reads back");
    zip_source_close(buffer);
  }
  zip_source_free(buffer);
  zip_error_fini(&error);
  return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  for (const char* file_name : {"list.xlsx", "list.csv", "list.TXT", "list.xls", "list"}) {
    CheckRead(file_name, bytes);
  }
  FuzzedDataProvider provider(data, size);
  std::string sheet = provider.ConsumeRandomLengthString(size);
  std::string shared = provider.ConsumeRemainingBytesAsString();
  CheckRead("list.xlsx", Workbook(sheet, shared));
  return 0;
}
