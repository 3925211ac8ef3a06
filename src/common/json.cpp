#include "common/json.h"

#include <charconv>
#include <cmath>
#include <nlohmann/json.hpp>

#include "common/text.h"

namespace common::json {

void AppendString(std::string& out, std::string_view raw) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text = ToValidUtf8(raw);
  out.push_back('"');
  for (std::size_t i = 0; i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '<':
        out += "\\u003c";
        break;
      case '>':
        out += "\\u003e";
        break;
      case '&':
        out += "\\u0026";
        break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          out.push_back(kHex[c >> 4]);
          out.push_back(kHex[c & 15]);
        } else if (c == 0xE2 && i + 2 < text.size() && text[i + 1] == '\x80' &&
                   (text[i + 2] == '\xA8' || text[i + 2] == '\xA9')) {
          // U+2028 and U+2029 end lines in JavaScript; escape them too.
          out += text[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
          i += 2;
        } else {
          out.push_back(static_cast<char>(c));
        }
    }
  }
  out.push_back('"');
}

void AppendNumber(std::string& out, double value) {
  if (!std::isfinite(value)) {
    out += "null";
    return;
  }
  char buffer[64];
  double magnitude = std::fabs(value);
  bool exponent = magnitude != 0 && (magnitude < 1e-6 || magnitude >= 1e21);
  auto [end, ec] =
      std::to_chars(buffer, buffer + sizeof buffer, value,
                    exponent ? std::chars_format::scientific : std::chars_format::fixed);
  std::string number(buffer, ec == std::errc() ? end : buffer);
  if (exponent) {
    // "1e-07" -> "1e-7", the usual JSON spelling.
    auto n = number.size();
    if (n >= 4 && number[n - 4] == 'e' && number[n - 3] == '-' && number[n - 2] == '0') {
      number.erase(n - 2, 1);
    }
  }
  out += number;
}

std::string EncodeStringArray(const std::vector<std::string>& items) {
  std::string out = "[";
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i) out.push_back(',');
    AppendString(out, items[i]);
  }
  out.push_back(']');
  return out;
}

std::string EncodeIntArray(const std::vector<std::int64_t>& items) {
  std::string out = "[";
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i) out.push_back(',');
    out += std::to_string(items[i]);
  }
  out.push_back(']');
  return out;
}

namespace {

Result<nlohmann::json> ParseArray(std::string_view text) {
  if (text.empty()) return Fail(ErrorKind::kJson, "unexpected end of JSON input");
  auto doc = nlohmann::json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
  if (doc.is_discarded())
    return Fail(ErrorKind::kJson, "invalid JSON: " + std::string(text.substr(0, 64)));
  if (!doc.is_array() && !doc.is_null()) {
    return Fail(ErrorKind::kJson,
                std::string("cannot decode JSON ") + doc.type_name() + " into a list");
  }
  return doc;
}

}  // namespace

Result<std::vector<std::string>> DecodeStringArray(std::string_view text) {
  auto doc = ParseArray(text);
  if (!doc) return Fail(doc.error());
  std::vector<std::string> items;
  if (doc->is_null()) return items;
  for (const auto& item : *doc) {
    if (!item.is_string()) {
      return Fail(ErrorKind::kJson,
                  std::string("cannot decode JSON ") + item.type_name() + " into a text");
    }
    items.push_back(item.get<std::string>());
  }
  return items;
}

Result<std::vector<double>> DecodeNumberArray(std::string_view text) {
  auto doc = ParseArray(text);
  if (!doc) return Fail(doc.error());
  std::vector<double> items;
  if (doc->is_null()) return items;
  for (const auto& item : *doc) {
    if (!item.is_number()) {
      return Fail(ErrorKind::kJson,
                  std::string("cannot decode JSON ") + item.type_name() + " into a number");
    }
    items.push_back(item.get<double>());
  }
  return items;
}

}  // namespace common::json
