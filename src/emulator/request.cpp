/*
 * Turns an HTTP request into one flat map of text parameters and a list of uploaded files. Query
 * values go in first, then the body is drained through the content reader and parsed by its
 * Content-Type as multipart, JSON or form-encoded text. A later value replaces an earlier one of
 * the same name, and a body of another type adds nothing.
 */
#include "emulator/request.h"

#include <httplib.h>

#include <nlohmann/json.hpp>

namespace emulator {
namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A percent sign is an escape only when two hex digits follow; otherwise it is kept as it stands.
// "a%20b+c" gives "a b c", and "50%" stays "50%".
std::string DecodeComponent(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '+') {
      out.push_back(' ');
    } else if (c == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 &&
               HexValue(text[i + 2]) >= 0) {
      out.push_back(static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2])));
      i += 2;
    } else {
      out.push_back(c);
    }
  }
  return out;
}

}  // namespace

void ParseForm(std::string_view text, std::map<std::string, std::string>& params) {
  while (!text.empty()) {
    auto amp = text.find('&');
    auto pair = text.substr(0, amp);
    text = amp == std::string_view::npos ? std::string_view() : text.substr(amp + 1);
    if (pair.empty()) continue;
    auto eq = pair.find('=');
    // Splitting comes before decoding, so an escaped & or = stays inside its name or value.
    // "a=1&b" gives a the value 1 and b empty text.
    auto key = DecodeComponent(pair.substr(0, eq));
    auto value =
        eq == std::string_view::npos ? std::string() : DecodeComponent(pair.substr(eq + 1));
    params.insert_or_assign(std::move(key), std::move(value));
  }
}

RequestData ReadRequest(const httplib::Request& request, const httplib::ContentReader* body) {
  RequestData data;
  for (const auto& [key, value] : request.params) data.params.insert_or_assign(key, value);
  if (!body) return data;

  if (request.is_multipart_form_data()) {
    std::vector<httplib::MultipartFormData> parts;
    (*body)(
        [&](const httplib::MultipartFormData& part) {
          parts.push_back(part);
          return true;
        },
        [&](const char* bytes, std::size_t length) {
          // The reader announces a part before sending its bytes, so back() is the part being
          // filled; its content may come in several chunks.
          parts.back().content.append(bytes, length);
          return true;
        });
    for (auto& part : parts) {
      if (part.filename.empty()) {
        data.params.insert_or_assign(part.name, std::move(part.content));
      } else {
        data.files.push_back(
            {part.name, part.filename, part.content_type, std::move(part.content)});
      }
    }
    return data;
  }

  std::string text;
  (*body)([&](const char* bytes, std::size_t length) {
    text.append(bytes, length);
    return true;
  });
  auto content_type = request.get_header_value("Content-Type");
  if (content_type.rfind("application/json", 0) == 0) {
    // Malformed JSON gives a discarded value instead of an exception. Like an array or a bare
    // number, that is not an object and adds no parameters.
    auto json = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (json.is_object()) {
      for (const auto& [key, value] : json.items()) {
        data.params.insert_or_assign(key,
                                     value.is_string() ? value.get<std::string>() : value.dump());
      }
    }
  } else if (content_type.rfind("application/x-www-form-urlencoded", 0) == 0) {
    ParseForm(text, data.params);
  }
  return data;
}

}  // namespace emulator
