/*
 * Matches fixed signatures at the start of the bytes. The size check before substr is needed
 * because substr throws when fewer than 8 bytes are given.
 */
#include "receive/picture_signature.h"

bool IsPictureStart(std::string_view b) {
    using namespace std::string_view_literals;
    return b.starts_with("\xFF\xD8\xFF"sv) ||                         // JPEG
           b.starts_with("\x89PNG\r\n\x1A\n"sv) ||                    // PNG
           b.starts_with("GIF87a"sv) || b.starts_with("GIF89a"sv) ||  // GIF
           b.starts_with("BM"sv) ||                                   // BMP
           (b.size() >= 12 && b.starts_with("RIFF"sv) && b.substr(8, 4) == "WEBP"sv);
}
