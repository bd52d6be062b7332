/*
 * Maps a request path to a file under the static folder and names a content type for it.
 * resolveStaticFile first turns away suspicious text. It then resolves both the root and the file
 * canonically, following links, and keeps the file only if the result still lies under the
 * canonical root and is a regular file. staticContentType looks only at the extension, whatever
 * its letter case.
 */
#include "runtime/web/static_files.h"

#include <algorithm>
#include <array>
#include <utility>

#include "host/utils.h"

namespace runtime::web {

namespace {

// Whether `inner` is `outer` or lies beneath it, part by part (so that
// "/srv/web2" is not taken to be inside "/srv/web").
bool isInside(const std::filesystem::path& inner, const std::filesystem::path& outer) {
    // i walks the inner path's parts in step with o; once the outer path is used up, any further
    // inner parts still count as inside.
    auto i = inner.begin();
    for (auto o = outer.begin(); o != outer.end(); ++o, ++i) {
        // std::filesystem gives a path ending in a separator, such as "/srv/web/", an empty last
        // element, so that element is skipped rather than compared.
        if (o->empty() && std::next(o) == outer.end())
            break;  // a trailing separator
        if (i == inner.end() || *i != *o)
            return false;
    }
    return true;
}

}  // namespace

std::optional<std::filesystem::path> resolveStaticFile(const std::filesystem::path& root,
                                                       std::string_view requestPath) {
    if (root.empty() || !requestPath.starts_with('/'))
        return std::nullopt;
    std::string relative(requestPath.substr(1));
    // Both "/" and "/docs/" name the index.html of their folder.
    if (relative.empty() || relative.ends_with('/'))
        relative += "index.html";
    if (relative.find('\\') != std::string::npos || relative.find('\0') != std::string::npos)
        return std::nullopt;
    const std::filesystem::path wanted(relative);
    if (wanted.is_absolute())
        return std::nullopt;
    for (const auto& part : wanted)
        if (part == "..")
            return std::nullopt;

    std::error_code error;
    // canonical needs both the root and the file to exist, so any failure, a missing file
    // included, gives nothing.
    const auto canonicalRoot = std::filesystem::canonical(root, error);
    if (error)
        return std::nullopt;
    const auto file = std::filesystem::canonical(canonicalRoot / wanted, error);
    // The inside test comes after canonicalisation, so a link inside the folder whose target lies
    // outside it is refused.
    if (error || !isInside(file, canonicalRoot) || !std::filesystem::is_regular_file(file, error))
        return std::nullopt;
    return file;
}

std::string staticContentType(const std::filesystem::path& file) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 14> types{{
        {".html", "text/html; charset=utf-8"},
        {".htm", "text/html; charset=utf-8"},
        {".js", "text/javascript; charset=utf-8"},
        {".mjs", "text/javascript; charset=utf-8"},
        {".css", "text/css; charset=utf-8"},
        {".json", "application/json"},
        {".svg", "image/svg+xml"},
        {".png", "image/png"},
        {".ico", "image/x-icon"},
        {".jpg", "image/jpeg"},
        {".jpeg", "image/jpeg"},
        {".gif", "image/gif"},
        {".webp", "image/webp"},
        {".woff2", "font/woff2"},
    }};
    // The extension is lower-cased, so "LOGO.PNG" finds ".png". A name without an extension gives
    // an empty string, which matches no entry and so falls back to application/octet-stream.
    const std::string extension = toLowerAscii(file.extension().string());
    const auto found = std::find_if(types.begin(), types.end(),
                                    [&](const auto& type) { return type.first == extension; });
    return std::string(found == types.end() ? "application/octet-stream" : found->second);
}

}  // namespace runtime::web
