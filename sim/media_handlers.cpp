/*
 * Serves the upload host and the picture host. Each ServiceError thrown while checking an upload
 * becomes a JSON error answer, while a missing picture gets a plain-text 404.
 */
#include "sim/media_handlers.h"

#include <nlohmann/json.hpp>

#include "sim/error.h"
#include "sim/http_util.h"

namespace quorvel_sim {
namespace {

// An error that carries its own non-200 status keeps it; otherwise kNotFound becomes 404 and every
// other code 400.
int httpStatusFor(const ServiceError& error) {
    if (error.httpStatus() != 200) {
        return error.httpStatus();
    }
    return error.code() == errc::kNotFound ? 404 : 400;
}

}  // namespace

void handleUpload(State& state, const httplib::Request& request, const std::string& path,
                  httplib::Response& response) {
    try {
        const std::string prefix = "upload/";
        // A bare "upload/" has no one-time address, so it is treated like any other unknown path.
        if (path.rfind(prefix, 0) != 0 || path.size() == prefix.size()) {
            throw ServiceError(errc::kNotFound, "NOT_FOUND : no such upload address", 404);
        }
        if (request.method != "POST") {
            throw ServiceError(errc::kUnknownMethod, "METHOD : uploads are POSTed", 405);
        }
        if (!request.is_multipart_form_data()) {
            throw ServiceError(errc::kParam, "PARAM : the upload must be multipart/form-data");
        }
        // Photos travel in the fields "pic1", "pic2", ... in that order.
        std::vector<std::string> files;
        // Reading stops at the first missing field, so with pic1 and pic3 present only pic1 is
        // taken.
        for (int i = 1;; ++i) {
            std::string name = "pic" + std::to_string(i);
            if (!request.has_file(name)) {
                break;
            }
            auto file = request.get_file_value(name);
            // The size check comes first, so an oversized photo gets 413 even before the empty
            // check.
            if (file.content.size() > kMaxUploadFile) {
                throw ServiceError(errc::kParam, "PARAM : a photo may hold at most 16 MiB", 413);
            }
            if (file.content.empty()) {
                throw ServiceError(errc::kParam, "PARAM : empty photo");
            }
            files.push_back(std::move(file.content));
        }
        if (files.empty()) {
            throw ServiceError(errc::kParam, "PARAM : no photo in field pic1");
        }
        nlohmann::json photos = nlohmann::json::object();
        // The part after "upload/" is the one-time address. The state decides each photo's key and
        // token.
        for (const auto& [key, token] : state.acceptUpload(path.substr(prefix.size()), files)) {
            photos[key] = {{"token", token}};
        }
        replyJson(response, {{"photos", std::move(photos)}});
    } catch (const ServiceError& error) {
        replyError(response, error.code(), error.what(), httpStatusFor(error));
    }
}

void handlePicture(const State& state, const httplib::Request& request, const std::string& path,
                   httplib::Response& response) {
    std::optional<Picture> picture;
    // Any other path, or a method other than GET or HEAD, leaves the picture empty and falls
    // through to the 404.
    if (path == "getImage" && (request.method == "GET" || request.method == "HEAD")) {
        picture = state.picture(request.get_param_value("photoId"));
    }
    if (!picture) {
        response.status = 404;
        response.set_content("picture not found\n", "text/plain");
        return;
    }
    response.status = 200;
    response.set_content(picture->bytes, picture->contentType.c_str());
}

}  // namespace quorvel_sim
