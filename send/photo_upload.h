// The pieces of a photo upload that need no network: which files are
// accepted, how the file is named in the multipart body, and where the
// service's reply holds the photo token (send/upload_reply.h).
#pragma once

#include <string>
#include <string_view>

#include "send/upload_reply.h"

// True when the text from the path's last "." to its end is one of ".jpg",
// ".jpeg", ".png", ".gif", ".bmp" or ".webp", in any letter case.
bool IsAcceptedImage(std::wstring_view path);

// The file's own name: the text after the last "/" or "\", the whole path
// when it has neither.
std::wstring PhotoFileName(std::wstring_view path);

// A file name made safe for a quoted form-data header value: '"', CR and LF
// become "%22", "%0D" and "%0A"; everything else stays byte for byte.
std::string EscapeFormDataName(std::string_view name);

// "----VeltranaQuorvel" and 32 hexadecimal digits of fresh random bytes.
std::string NewMultipartBoundary();

// The part's head (boundary line, Content-Disposition naming the field "pic1"
// and the escaped file name, Content-Type) and the closing boundary.
std::string MultipartHead(std::string_view boundary, std::string_view fileNameUtf8,
                          std::string_view mimeType);
std::string MultipartTail(std::string_view boundary);
