/*
 * Copies out of a parsed httplib request what the log keeps, merging query and form-body
 * parameters into one ordered list with the query parameters first.
 */
#include "sim/request_recording.h"

#include <utility>

#include "sim/form.h"
#include "sim/http_util.h"

namespace quorvel_sim {

RecordedRequest recordedRequestOf(const httplib::Request& request, const std::string& path,
                                  const std::string& fault) {
    RecordedRequest recorded;
    recorded.method = request.method;
    recorded.host = hostOf(request);
    recorded.path = path;
    recorded.params = parseFormLenient(rawQueryOf(request));
    // A prefix test, so a Content-Type with a charset suffix still counts; other methods and body
    // types add no parameters.
    if (request.method == "POST" &&
        request.get_header_value("Content-Type").rfind("application/x-www-form-urlencoded", 0) ==
            0) {
        FormFields body = parseFormLenient(request.body);
        recorded.params.insert(recorded.params.end(), body.begin(), body.end());
    }
    for (const auto& [name, value] : request.headers) {
        recorded.headers.emplace_back(name, value);
    }
    recorded.bodySize = request.body.size();
    for (const auto& [name, file] : request.files) {
        recorded.parts.push_back(
            RecordedPart{file.name, file.filename, file.content_type, file.content.size()});
        // bodySize is the raw body length plus the length of each uploaded file.
        recorded.bodySize += file.content.size();
    }
    recorded.fault = fault;
    return recorded;
}

}  // namespace quorvel_sim
