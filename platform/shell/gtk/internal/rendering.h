// Whether this machine has a GPU that WebKit can draw with. Without one its
// accelerated path renders through a software GL stack, whose start-up alone
// delays a newly shown window's first frame by about half a second; plain
// software drawing is then as fast per frame and starts at once. Private to
// platform/shell/gtk.
//
//   if (!has_render_node()) webkit_settings_set_hardware_acceleration_policy(settings, NEVER);
#pragma once

#include <filesystem>

namespace vorma::shell::gtk_internal {

// True when `dri` (the kernel's DRM device folder) holds a render node
// ("renderD…"); false when it is missing, unreadable or holds none.
bool has_render_node(const std::filesystem::path& dri = "/dev/dri");

} // namespace vorma::shell::gtk_internal
