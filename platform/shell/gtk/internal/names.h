// Names the parts of the gtk backend share: its log target and the address
// its pages come from. Private to platform/shell/gtk.
//
//   log::debug(kTarget, "[shell] window {} opened at {}", label, std::string(kOrigin) + "/");
#pragma once

#include <string_view>

namespace vorma::shell::gtk_internal {

inline constexpr std::string_view kTarget = "vorma_platform::shell";
inline constexpr const char* kScheme = "vorma";
inline constexpr const char* kOrigin = "vorma://localhost";

} // namespace vorma::shell::gtk_internal
