#pragma once

#include <string>
#include <string_view>

namespace telegram {

// The content type of an .xlsx workbook.
inline constexpr std::string_view kXlsxContentType =
    "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet";

// A document's file name as a multipart part can carry it typed: '"', '\',
// '/' and control characters (C0, DEL, C1) become '_', and invalid UTF-8
// becomes U+FFFD; everything else, Cyrillic and emoji included, stays as
// UTF-8. libcurl percent-escapes a quote and line breaks in a part's file
// name, and Telegram would show those escapes literally.
std::string SafeFileName(std::string_view name);

}  // namespace telegram
