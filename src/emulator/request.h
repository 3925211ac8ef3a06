#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "emulator/types.h"

namespace httplib {
struct Request;
class ContentReader;
}  // namespace httplib

namespace emulator {

struct RequestData {
  std::map<std::string, std::string> params;
  std::vector<UploadedFile> files;
};

// Gathers the parameters of a Bot API request wherever the Bot API accepts
// them: the query string, a form-encoded, multipart or JSON body. Body values
// override query values; in a JSON body non-string values keep their JSON
// text ("reply_markup" as an object, numbers, booleans).
//
// The body is read here rather than by the HTTP server, which would refuse
// form bodies over 8 KiB, while a Bot API text can take 4096 characters of
// several bytes each, percent-encoded.
RequestData ReadRequest(const httplib::Request& request, const httplib::ContentReader* body);

// Decodes application/x-www-form-urlencoded text into params.
void ParseForm(std::string_view text, std::map<std::string, std::string>& params);

}  // namespace emulator
