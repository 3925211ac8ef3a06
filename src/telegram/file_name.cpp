/*
 * Turns a string into a file name fit for a multipart part, mending its UTF-8 first and then
 * replacing characters in one pass over the bytes.
 */
#include "telegram/file_name.h"

#include "common/text.h"

namespace telegram {

std::string SafeFileName(std::string_view name) {
  std::string valid = common::ToValidUtf8(name);
  std::string out;
  out.reserve(valid.size());
  for (std::size_t i = 0; i < valid.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(valid[i]);
    // Bytes of a multibyte UTF-8 character are 0x80 or more, so these tests hit ASCII alone:
    // "a/b.xlsx" becomes "a_b.xlsx".
    if (c == '"' || c == '\\' || c == '/' || c < 0x20 || c == 0x7F) {
      out.push_back('_');
    } else if (c == 0xC2 && i + 1 < valid.size() &&
               static_cast<unsigned char>(valid[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(valid[i + 1]) <= 0x9F) {
      out.push_back('_');  // U+0080 to U+009F, the C1 controls
      ++i;
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  return out;
}

}  // namespace telegram
