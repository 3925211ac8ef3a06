// The first sheet of an .xlsx, read with libzip and expat as a stream: each
// part inflated a block at a time into the XML parser, never whole, and
// refused once more comes out of it than kMaxPartBytes, whatever its entry
// declares. A part with a document type declaration is refused before any
// entity in it could expand.

#include <expat.h>
#include <fmt/format.h>
#include <zip.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/text.h"
#include "sheet/names_reader.h"

namespace sheet::names {

namespace {

constexpr char kNamespaceSeparator = '|';
constexpr std::size_t kBlockBytes = 64 << 10;
// An encrypted workbook is an OLE compound file holding the encrypted
// package, as is an .xls renamed.
constexpr std::string_view kOleMagic = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1";

Refused Broken(std::string message) { return Refused{Refusal::kBroken, std::move(message)}; }

// An element's or attribute's name without its namespace.
std::string_view LocalName(const XML_Char* name) {
  std::string_view full(name);
  auto separator = full.rfind(kNamespaceSeparator);
  return separator == std::string_view::npos ? full : full.substr(separator + 1);
}

std::string_view Attribute(const XML_Char** attributes, std::string_view local_name) {
  for (; attributes[0] != nullptr; attributes += 2) {
    if (LocalName(attributes[0]) == local_name) return attributes[1];
  }
  return {};
}

// What reads one part: told of each element and text as the parser meets
// them; Refuse stops the parse.
class PartReader {
 public:
  virtual ~PartReader() = default;
  virtual void Start(std::string_view /*name*/, const XML_Char** /*attributes*/) {}
  virtual void End(std::string_view /*name*/) {}
  virtual void Text(std::string_view /*text*/) {}

  void Refuse(Refused why) {
    if (!refused) refused = std::move(why);
    XML_StopParser(parser, XML_FALSE);
  }

  XML_Parser parser = nullptr;
  std::optional<Refused> refused;
};

struct ParserFree {
  void operator()(XML_Parser parser) const { XML_ParserFree(parser); }
};
struct FileClose {
  void operator()(zip_file_t* file) const { zip_fclose(file); }
};
struct ArchiveDiscard {
  void operator()(zip_t* archive) const { zip_discard(archive); }
};
using Archive = std::unique_ptr<zip_t, ArchiveDiscard>;

void XMLCALL OnStart(void* reader, const XML_Char* name, const XML_Char** attributes) {
  static_cast<PartReader*>(reader)->Start(LocalName(name), attributes);
}
void XMLCALL OnEnd(void* reader, const XML_Char* name) {
  static_cast<PartReader*>(reader)->End(LocalName(name));
}
void XMLCALL OnText(void* reader, const XML_Char* text, int length) {
  static_cast<PartReader*>(reader)->Text(std::string_view(text, static_cast<std::size_t>(length)));
}
void XMLCALL OnDoctype(void* reader, const XML_Char*, const XML_Char*, const XML_Char*, int) {
  static_cast<PartReader*>(reader)->Refuse(Broken("a part declares a document type"));
}
void XMLCALL OnEntity(void* reader, const XML_Char*, int, const XML_Char*, int, const XML_Char*,
                      const XML_Char*, const XML_Char*, const XML_Char*) {
  static_cast<PartReader*>(reader)->Refuse(Broken("a part declares an entity"));
}

// Streams the part at path through reader; a refusal when it is missing,
// too large, not XML or refused by reader.
std::optional<Refused> ReadPart(zip_t* archive, const std::string& path, PartReader& reader) {
  zip_stat_t stat;
  zip_stat_init(&stat);
  // A package's part names are compared without case.
  if (zip_stat(archive, path.c_str(), ZIP_FL_NOCASE, &stat) != 0) {
    return Broken("a part is missing");
  }
  auto too_large = [] {
    return Refused{Refusal::kTooLarge,
                   fmt::format("a part inflates to more than {} bytes", kMaxPartBytes)};
  };
  if ((stat.valid & ZIP_STAT_SIZE) != 0 && stat.size > kMaxPartBytes) return too_large();
  std::unique_ptr<zip_file_t, FileClose> file(zip_fopen_index(archive, stat.index, 0));
  if (!file) {
    return Broken(fmt::format("a part cannot be opened: {}", zip_strerror(archive)));
  }
  std::unique_ptr<XML_ParserStruct, ParserFree> parser(
      XML_ParserCreateNS(nullptr, kNamespaceSeparator));
  if (!parser) return Broken("no memory for the XML parser");
  reader.parser = parser.get();
  XML_SetUserData(parser.get(), &reader);
  XML_SetElementHandler(parser.get(), OnStart, OnEnd);
  XML_SetCharacterDataHandler(parser.get(), OnText);
  XML_SetStartDoctypeDeclHandler(parser.get(), OnDoctype);
  XML_SetEntityDeclHandler(parser.get(), OnEntity);
  XML_SetParamEntityParsing(parser.get(), XML_PARAM_ENTITY_PARSING_NEVER);

  std::string block(kBlockBytes, '\0');
  std::size_t inflated = 0;
  for (;;) {
    zip_int64_t got = zip_fread(file.get(), block.data(), block.size());
    if (got < 0) {
      return Broken(fmt::format("a part cannot be inflated: {}", zip_file_strerror(file.get())));
    }
    inflated += static_cast<std::size_t>(got);
    if (inflated > kMaxPartBytes) return too_large();
    bool last = got == 0;
    if (XML_Parse(parser.get(), block.data(), static_cast<int>(got), last) != XML_STATUS_OK) {
      if (reader.refused) return reader.refused;
      return Broken(fmt::format("a part is not XML: {} at line {}",
                                XML_ErrorString(XML_GetErrorCode(parser.get())),
                                XML_GetCurrentLineNumber(parser.get())));
    }
    if (last) break;
  }
  return reader.refused;
}

// A part's relationships: each one's target by its id, and the target of
// the first of a type.
class RelationshipsReader : public PartReader {
 public:
  void Start(std::string_view name, const XML_Char** attributes) override {
    if (name != "Relationship" || Attribute(attributes, "TargetMode") == "External") return;
    std::string target(Attribute(attributes, "Target"));
    targets.emplace(std::string(Attribute(attributes, "Id")), target);
    std::string_view type = Attribute(attributes, "Type");
    auto slash = type.rfind('/');
    if (slash != std::string_view::npos) type.remove_prefix(slash + 1);
    by_type.emplace(std::string(type), target);
  }
  std::map<std::string, std::string> targets;
  std::map<std::string, std::string> by_type;  // the first of each
};

// The relationship id of the workbook's first sheet.
class WorkbookReader : public PartReader {
 public:
  void Start(std::string_view name, const XML_Char** attributes) override {
    if (name == "sheet" && !first_sheet) first_sheet = std::string(Attribute(attributes, "id"));
  }
  std::optional<std::string> first_sheet;
};

// Text of the <t> elements under an element, leaving out phonetic runs
// (<rPh>); as a shared string or an inline one holds it.
class RichText {
 public:
  void Start(std::string_view name) {
    if (name == "rPh") ++phonetic_;
    if (name == "t" && phonetic_ == 0) in_t_ = true;
  }
  void End(std::string_view name) {
    if (name == "rPh" && phonetic_ > 0) --phonetic_;
    if (name == "t") in_t_ = false;
  }
  void Text(std::string_view text) {
    // Bounded on the way in; cut to a character's start when taken.
    if (in_t_ && text_.size() <= kMaxCellBytes) text_ += text.substr(0, kMaxCellBytes + 1);
  }
  std::string Take() {
    std::string text = CutCell(std::move(text_));
    text_.clear();
    phonetic_ = 0;
    in_t_ = false;
    return text;
  }

 private:
  std::string text_;
  int phonetic_ = 0;
  bool in_t_ = false;
};

class SharedStringsReader : public PartReader {
 public:
  void Start(std::string_view name, const XML_Char**) override {
    if (name == "si") in_si_ = true;
    if (in_si_) text_.Start(name);
  }
  void End(std::string_view name) override {
    if (!in_si_) return;
    text_.End(name);
    if (name != "si") return;
    in_si_ = false;
    if (strings.size() == kMaxSharedStrings) {
      Refuse({Refusal::kTooLarge, fmt::format("more than {} shared strings", kMaxSharedStrings)});
      return;
    }
    strings.push_back(text_.Take());
  }
  void Text(std::string_view text) override {
    if (in_si_) text_.Text(text);
  }
  std::vector<std::string> strings;

 private:
  RichText text_;
  bool in_si_ = false;
};

// The column of a reference such as "AB12", from 0; none past kMaxColumns
// or for one that is not a reference.
std::optional<std::size_t> ColumnOf(std::string_view reference) {
  std::size_t column = 0;
  std::size_t letters = 0;
  for (char c : reference) {
    if (c < 'A' || c > 'Z') break;
    column = column * 26 + static_cast<std::size_t>(c - 'A' + 1);
    if (++letters > 3) return std::nullopt;
  }
  if (letters == 0) return std::nullopt;
  return column - 1;
}

// The cells of a worksheet: a shared string's text, an inline string's, or
// the value a formula or number stored; a formula with no stored value, an
// error or a boolean holds no text.
class SheetReader : public PartReader {
 public:
  explicit SheetReader(const std::vector<std::string>& shared) : shared_(shared) {}

  void Start(std::string_view name, const XML_Char** attributes) override {
    if (in_cell_) {
      if (name == "v") in_value_ = true;
      if (name == "is") in_inline_ = true;
      if (in_inline_) inline_.Start(name);
      return;
    }
    if (name == "row") {
      next_column_ = 0;
    } else if (name == "c") {
      in_cell_ = true;
      std::string_view reference = Attribute(attributes, "r");
      column_ = reference.empty() ? std::optional<std::size_t>(next_column_) : ColumnOf(reference);
      if (column_) next_column_ = *column_ + 1;
      type_ = Attribute(attributes, "t");
      value_.clear();
      inline_.Take();  // what a cell of another type held in <is>
    }
  }

  void End(std::string_view name) override {
    if (in_inline_) {
      inline_.End(name);
      if (name == "is") in_inline_ = false;
      return;
    }
    if (name == "v") {
      in_value_ = false;
    } else if (name == "c" && in_cell_) {
      in_cell_ = false;
      EndCell();
    } else if (name == "row") {
      if (auto refused = cells_.EndRow()) Refuse(*refused);
    }
  }

  void Text(std::string_view text) override {
    if (in_inline_) {
      inline_.Text(text);
    } else if (in_value_ && value_.size() <= kMaxCellBytes) {
      value_ += text.substr(0, kMaxCellBytes + 1);
    }
  }

  Cells Take() { return cells_.Take(); }

 private:
  void EndCell() {
    std::string text;
    if (type_ == "s") {
      auto index = common::ParseInt64(common::TrimSpace(value_));
      if (!index || *index < 0 || static_cast<std::uint64_t>(*index) >= shared_.size()) {
        Refuse(Broken("a cell names a shared string that is not there"));
        return;
      }
      text = shared_[static_cast<std::size_t>(*index)];
    } else if (type_ == "inlineStr") {
      text = inline_.Take();
    } else if (type_ != "e" && type_ != "b") {
      text = std::move(value_);
    }
    value_.clear();
    if (!column_) return;
    if (auto refused = cells_.Add(*column_, text)) Refuse(*refused);
  }

  const std::vector<std::string>& shared_;
  CellsBuilder cells_;
  RichText inline_;
  std::string value_;
  std::string type_;  // the cell's t, kept past the attributes' lifetime
  std::optional<std::size_t> column_;
  std::size_t next_column_ = 0;
  bool in_cell_ = false;
  bool in_value_ = false;
  bool in_inline_ = false;
};

// A part's path from a relationship's target: from the archive's root when
// it starts with "/", otherwise from the folder of the part it belongs to.
std::string Resolve(std::string_view folder, std::string_view target) {
  std::vector<std::string> segments;
  std::string joined = target.starts_with('/') ? std::string(target.substr(1))
                                               : std::string(folder) + std::string(target);
  for (const auto& segment : common::Split(joined, "/")) {
    if (segment == "..") {
      if (!segments.empty()) segments.pop_back();
    } else if (!segment.empty() && segment != ".") {
      segments.push_back(segment);
    }
  }
  std::string path;
  for (const auto& segment : segments) path += (path.empty() ? "" : "/") + segment;
  return path;
}

std::string FolderOf(std::string_view path) {
  auto slash = path.rfind('/');
  return slash == std::string_view::npos ? std::string() : std::string(path.substr(0, slash + 1));
}

// The relationships of the part at path, in the _rels folder beside it.
std::string RelationshipsOf(std::string_view path) {
  auto slash = path.rfind('/');
  std::string_view folder = slash == std::string_view::npos ? "" : path.substr(0, slash + 1);
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  return fmt::format("{}_rels/{}.rels", folder, name);
}

std::expected<Archive, Refused> OpenArchive(std::string_view bytes) {
  if (bytes.starts_with(kOleMagic)) {
    return std::unexpected(
        Broken("the file is an OLE compound file: a password-protected workbook or an .xls"));
  }
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
  if (source == nullptr) {
    zip_error_fini(&error);
    return std::unexpected(Broken("no memory for the archive"));
  }
  zip_t* archive = zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error);
  if (archive == nullptr) {
    zip_source_free(source);
    std::string why = zip_error_strerror(&error);
    zip_error_fini(&error);
    return std::unexpected(Broken("the file is not a zip archive: " + why));
  }
  zip_error_fini(&error);
  return Archive(archive);
}

}  // namespace

std::expected<Cells, Refused> ReadXlsxCells(std::string_view bytes) {
  auto archive = OpenArchive(bytes);
  if (!archive) return std::unexpected(archive.error());
  zip_t* zip = archive->get();
  auto fail = [](Refused why) { return std::unexpected(std::move(why)); };

  RelationshipsReader package;
  if (auto refused = ReadPart(zip, "_rels/.rels", package)) return fail(*refused);
  auto office = package.by_type.find("officeDocument");
  if (office == package.by_type.end()) return fail(Broken("the package names no workbook"));
  std::string workbook_path = Resolve("", office->second);

  WorkbookReader workbook;
  if (auto refused = ReadPart(zip, workbook_path, workbook)) return fail(*refused);
  if (!workbook.first_sheet) return fail({Refusal::kEmpty, "the workbook has no sheet"});
  RelationshipsReader links;
  if (auto refused = ReadPart(zip, RelationshipsOf(workbook_path), links)) return fail(*refused);
  auto sheet = links.targets.find(*workbook.first_sheet);
  if (sheet == links.targets.end()) return fail(Broken("the first sheet's part is not named"));
  std::string folder = FolderOf(workbook_path);

  SharedStringsReader shared;
  if (auto strings = links.by_type.find("sharedStrings"); strings != links.by_type.end()) {
    if (auto refused = ReadPart(zip, Resolve(folder, strings->second), shared)) {
      return fail(*refused);
    }
  }
  SheetReader cells(shared.strings);
  if (auto refused = ReadPart(zip, Resolve(folder, sheet->second), cells)) return fail(*refused);
  return cells.Take();
}

}  // namespace sheet::names
