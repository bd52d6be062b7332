// MIME types of the image formats the host knows.
#include "host/net.h"
#include "host/utils.h"

std::string imageMimeType(const std::wstring& path) {
    static constexpr std::pair<std::wstring_view, std::string_view> kTypes[] = {
        {L".jpg", "image/jpeg"}, {L".jpeg", "image/jpeg"}, {L".png", "image/png"},
        {L".gif", "image/gif"},  {L".bmp", "image/bmp"},   {L".webp", "image/webp"},
    };
    // The extension belongs to the last path element only.
    const auto dot = path.find_last_of(L'.');
    const auto separator = path.find_last_of(L"/\\");
    if (dot != std::wstring::npos && (separator == std::wstring::npos || dot > separator)) {
        const std::wstring_view extension = std::wstring_view(path).substr(dot);
        for (const auto& [ext, type] : kTypes) {
            if (compareTextNoCase(extension, ext) == 0)
                return std::string(type);
        }
    }
    return "application/octet-stream";
}
