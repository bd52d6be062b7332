#pragma once
// The request signature ("sig") as the service verifies it.

#include <string>
#include <string_view>

#include "sim/form.h"

namespace quorvel_sim {

// Every parameter except "sig" and "url" as the raw text name=value (not
// percent-encoded); these texts sorted byte-wise as whole texts, so "a.b=1"
// comes before "a=2" although "a" < "a.b"; concatenated, the secret appended,
// MD5 as 32 lower-case hex digits.
std::string computeSignature(const Params& params, std::string_view secret);

}  // namespace quorvel_sim
