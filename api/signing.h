// The request signature ("sig") the service verifies.
#pragma once

#include <string>
#include <string_view>

#include "api/api_types.h"

// Every parameter except "url" as the raw text name=value (not
// percent-encoded), these texts sorted byte-wise as whole texts (so "a.b=1"
// sorts before "a=2"), concatenated, the secret appended; the MD5 digest of
// that as 32 lower-case hexadecimal digits.
std::string SignParams(const ApiParams& params, std::string_view secret);

// The encoded query: "name=value" pairs in map order joined by "&", names and
// values percent-encoded.
std::string EncodeQuery(const ApiParams& params);
