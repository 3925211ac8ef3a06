#pragma once

#include <string>

#include "sheet/exchange.h"

namespace httplib {
struct Request;
struct Response;
}  // namespace httplib

// POST /v1/names (sheet/exchange.h, sheet::names): a class list's file in
// the body, its name in X-File-Name; answered with the names it holds, or a
// 422 with the kind of refusal.
namespace sheet {

// body is the file read within kMaxFileBytes; null when reading it was
// refused, whose answer is made already (a 413 gets its kind here).
void AnswerNames(const httplib::Request& req, const std::string* body, httplib::Response& res);

}  // namespace sheet
