// Answers that carry a file's bytes, and the picture types told by their bytes.
#include <fstream>
#include <iterator>

#include "runtime/web/local_web_server.h"

namespace runtime::web {

namespace {

std::optional<std::string> readWholeFile(const std::filesystem::path& file) {
    std::error_code error;
    // Anything other than a regular file, such as a folder, counts as missing and is never opened.
    if (!std::filesystem::is_regular_file(file, error))
        return std::nullopt;
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // bad() marks a read error partway through. Reaching the end is not an error, so an empty file
    // gives an empty body with 200 from fileResponse.
    if (in.bad())
        return std::nullopt;
    return content;
}

WebResponse notFound() {
    return WebResponse{404, "application/json", R"({"error":"not found"})", {}};
}

}  // namespace

std::optional<std::string> sniffImageType(std::string_view bytes) {
    if (bytes.starts_with("\xFF\xD8\xFF"))
        return "image/jpeg";
    if (bytes.starts_with("\x89PNG\r\n\x1A\n"))
        return "image/png";
    if (bytes.starts_with("GIF87a") || bytes.starts_with("GIF89a"))
        return "image/gif";
    // The WebP test needs at least twelve bytes, because bytes 8 to 11 are compared; shorter input
    // falls through to nothing.
    if (bytes.size() >= 12 && bytes.starts_with("RIFF") && bytes.substr(8, 4) == "WEBP")
        return "image/webp";
    return std::nullopt;
}

WebResponse fileResponse(const std::filesystem::path& file, std::string contentType) {
    auto content = readWholeFile(file);
    if (!content)
        return notFound();
    return WebResponse{200, std::move(contentType), std::move(*content), {}};
}

WebResponse imageFileResponse(const std::filesystem::path& file) {
    auto content = readWholeFile(file);
    if (!content)
        return notFound();
    // The type comes from the content alone, so a file named .png that holds JPEG bytes is served
    // as image/jpeg, and an empty file gets 415.
    auto type = sniffImageType(*content);
    if (!type)
        return WebResponse{415, "application/json", R"({"error":"not a picture"})", {}};
    return WebResponse{200, std::move(*type), std::move(*content), {}};
}

}  // namespace runtime::web
