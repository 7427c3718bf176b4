#include "platform/shell/gtk/internal/startup_id.h"

#include <gdk/gdkwayland.h>
#include <gdk/gdkx.h>

#include <cstdlib>

namespace vorma::shell::gtk_internal {

std::string take_startup_id() {
  const char* value = std::getenv("DESKTOP_STARTUP_ID");
  std::string id = value != nullptr ? value : "";
  // Gone from the environment, GDK's own unsetenv finds nothing and writes
  // nothing; child programs do not inherit a spent id either.
  ::unsetenv("DESKTOP_STARTUP_ID");
  return id;
}

void give_startup_id(GdkDisplay* display, const std::string& id) {
  if (display == nullptr || id.empty() || !g_utf8_validate(id.c_str(), -1, nullptr)) return;
  if (GDK_IS_X11_DISPLAY(display))
    gdk_x11_display_set_startup_notification_id(display, id.c_str());
  else if (GDK_IS_WAYLAND_DISPLAY(display))
    gdk_wayland_display_set_startup_notification_id(display, id.c_str());
}

} // namespace vorma::shell::gtk_internal
