// The JSON API of `morvel serve`, apart from HTTP: each request's body in, a reply out. Runs and
// fits write exactly what the command writes for the same file.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "morvel/cancel.h"

namespace morvel::cli {

struct ApiReply {
  int status = 200;
  std::string contentType = "application/json";
  std::string body;
};

// {"error": message} with "field" and "column" when the library names the field at fault.
ApiReply ErrorReply(int status, const std::string& message, const std::string& field = {},
                    int column = 0);

// What a run or a fit reports while it goes on: an event name and its JSON data.
using ReportEvent = std::function<void(const std::string& event, const std::string& data)>;

// The work of a request, once its body has been read and checked: run with the threads it may
// use and a token that stops it; reports progress.
using ApiWork = std::function<ApiReply(int threads, const CancelToken& cancel, const ReportEvent&)>;

// A request read: either a reply at once (an error, or a result that needs no run) or work that
// waits for its turn.
struct ApiRequest {
  ApiReply reply;
  ApiWork work;  // empty when `reply` is the answer
};

// POST /api/compile: the body is a model (or case) file; the reply is what `morvel compile`
// prints, or the library's message with its field.
ApiReply CompileReply(std::string_view body, const std::string& name);

// POST /api/run: the body is a model or case file; the work gives what `morvel migration` (or
// `morvel plugs`) writes with --format json, or csv when `format` is "csv".
ApiRequest ReadRunRequest(std::string_view body, const std::string& name,
                          const std::string& format);

// POST /api/fit: the body is {"fit": the fit file, "files": {name: text}}: the fit file's models
// and data by the names it gives them. The work gives what `morvel fit --format json` writes.
ApiRequest ReadFitRequest(std::string_view body);

// GET /api/examples: the names of the example files built into the command.
ApiReply ExamplesReply();

}  // namespace morvel::cli
