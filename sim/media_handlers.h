#pragma once
// The photo upload host (multipart POST to a one-time address) and the
// picture host (plain GET of a picture address). Neither takes API
// parameters or a signature: the one-time address is the credential.

#include <httplib.h>

#include <string>

#include "sim/state.h"

namespace quorvel_sim {

inline constexpr std::size_t kMaxUploadFile = 16 * 1024 * 1024;

void handleUpload(State& state, const httplib::Request& request, const std::string& path,
                  httplib::Response& response);
void handlePicture(const State& state, const httplib::Request& request, const std::string& path,
                   httplib::Response& response);

}  // namespace quorvel_sim
