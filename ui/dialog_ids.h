// Ids of the plug-in's dialog templates and of their addressed controls.
#pragma once

namespace dlgid {

inline constexpr int kAccountPage = 102;  // the account manager's page
inline constexpr int kOptionsPage = 103;  // the options dialog's page, group "Network"

inline constexpr int kLoginBox = 1001;
inline constexpr int kPasswordBox = 1002;
inline constexpr int kPollIntervalBox = 1003;  // on the options page only

}  // namespace dlgid
