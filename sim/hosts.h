#pragma once
// Host names of the service. All of them arrive on the simulator's one listener.

#include <string_view>

namespace quorvel_sim {

inline constexpr std::string_view kApiHost = "api.quorvel.example";         // fixed base URL
inline constexpr std::string_view kApiServerHost = "apis.quorvel.example";  // named at login
inline constexpr std::string_view kUploadHost = "upload.quorvel.example";
inline constexpr std::string_view kPicturesHost = "pics.quorvel.example";
// Serves the same pictures: where a redirect of the picture host may point.
inline constexpr std::string_view kPicturesMirrorHost = "cdn.quorvel.example";
inline constexpr std::string_view kWebHost = "quorvel.example";  // verification pages

}  // namespace quorvel_sim
