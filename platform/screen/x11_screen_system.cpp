// The X11 screen system: RandR outputs as monitors, root-window grabs.
//
// Each call opens its own connection to the server and closes it at the end:
// calls come from several blocking-pool threads, screenshots are rare, and a
// short-lived connection sees the screen's current configuration without
// listening for change events.
#include "platform/screen/screen.h"
#include "platform/screen/x11_pixels.h"
#include "platform/screen/x11_resources.h"
#include "platform/x11/error_trap.h"

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

// Last: Xlib defines macros (Status, Bool, None) that clash with our names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xrandr.h>

namespace vorma::screen {

namespace {

using x11::ScopedErrorTrap;

struct CloseDisplay {
  void operator()(Display* display) const { XCloseDisplay(display); }
};
using DisplayPtr = std::unique_ptr<Display, CloseDisplay>;

template <class T, auto Free> struct XFree {
  void operator()(T* p) const {
    if (p != nullptr) Free(p);
  }
};
using ResourcesPtr =
    std::unique_ptr<XRRScreenResources, XFree<XRRScreenResources, XRRFreeScreenResources>>;
using OutputPtr = std::unique_ptr<XRROutputInfo, XFree<XRROutputInfo, XRRFreeOutputInfo>>;
using CrtcPtr = std::unique_ptr<XRRCrtcInfo, XFree<XRRCrtcInfo, XRRFreeCrtcInfo>>;
void destroy_image(XImage* image) { XDestroyImage(image); } // a macro in Xutil.h
using ImagePtr = std::unique_ptr<XImage, XFree<XImage, destroy_image>>;

Result<DisplayPtr> open_display(const std::string& name) {
  DisplayPtr display(XOpenDisplay(name.c_str()));
  if (!display) return fail("Failed to connect to the X server: cannot open display '{}'", name);
  return display;
}

// Connected outputs that drive a CRTC, in the server's order.
Result<std::vector<Monitor>> list_monitors(Display* display) {
  ScopedErrorTrap trap(display);
  const Window root = DefaultRootWindow(display);
  ResourcesPtr resources(XRRGetScreenResourcesCurrent(display, root));
  if (!resources) {
    return fail("Failed to list the monitors: {}",
                trap.error().value_or("RandR gave no screen resources"));
  }
  const RROutput primary = XRRGetOutputPrimary(display, root);
  const double scale = scale_from_resources(XResourceManagerString(display));

  std::vector<Monitor> monitors;
  for (int i = 0; i < resources->noutput; ++i) {
    const RROutput output_id = resources->outputs[i];
    OutputPtr output(XRRGetOutputInfo(display, resources.get(), output_id));
    if (!output || output->connection != RR_Connected || output->crtc == None) continue;
    CrtcPtr crtc(XRRGetCrtcInfo(display, resources.get(), output->crtc));
    if (!crtc || crtc->mode == None || crtc->width == 0 || crtc->height == 0) continue;
    Monitor monitor;
    monitor.id = static_cast<std::uint32_t>(output_id); // XIDs fit in 29 bits
    monitor.name.assign(output->name, static_cast<std::size_t>(output->nameLen));
    monitor.x = crtc->x;
    monitor.y = crtc->y;
    monitor.width = crtc->width;
    monitor.height = crtc->height;
    monitor.scale = scale;
    monitor.primary = output_id == primary;
    monitors.push_back(std::move(monitor));
  }
  // An output or CRTC that went away between two requests gives no info and is
  // skipped above; any other protocol error means the list cannot be trusted.
  int event_base = 0, error_base = 0;
  XRRQueryExtension(display, &event_base, &error_base);
  const int code = trap.error_code();
  if (code != 0 && code != error_base + BadRROutput && code != error_base + BadRRCrtc)
    return fail("Failed to list the monitors: {}", trap.error().value_or("X protocol error"));
  return monitors;
}

Result<RgbaImage> grab_area(Display* display, const Monitor& monitor) {
  ScopedErrorTrap trap(display);
  const Window root = DefaultRootWindow(display);
  // A round trip first, so that what other clients have already sent and
  // synced (overlays unmapped, windows repainted) is done before the read.
  XSync(display, False);

  Window unused_root = 0;
  int root_x = 0, root_y = 0;
  unsigned int screen_width = 0, screen_height = 0, border = 0, depth = 0;
  XGetGeometry(display, root, &unused_root, &root_x, &root_y, &screen_width, &screen_height,
               &border, &depth);
  // XGetImage fails for any part outside the root window.
  const std::int64_t right = static_cast<std::int64_t>(monitor.x) + monitor.width;
  const std::int64_t bottom = static_cast<std::int64_t>(monitor.y) + monitor.height;
  if (monitor.x < 0 || monitor.y < 0 || right > screen_width || bottom > screen_height) {
    return fail("Failed to grab monitor {}: its area {}x{}+{}+{} lies outside the X screen ({}x{})",
                monitor.id, monitor.width, monitor.height, monitor.x, monitor.y, screen_width,
                screen_height);
  }

  ImagePtr image(XGetImage(display, root, monitor.x, monitor.y, monitor.width, monitor.height,
                           AllPlanes, ZPixmap));
  if (!image) {
    return fail("Failed to grab monitor {}: {}", monitor.id,
                trap.error().value_or("the X server sent no image"));
  }
  const PixelLayout layout{
      .bits_per_pixel = image->bits_per_pixel,
      .bytes_per_line = static_cast<std::size_t>(image->bytes_per_line),
      .msb_first = image->byte_order == MSBFirst,
      .red_mask = static_cast<std::uint32_t>(image->red_mask),
      .green_mask = static_cast<std::uint32_t>(image->green_mask),
      .blue_mask = static_cast<std::uint32_t>(image->blue_mask),
  };
  const std::size_t size =
      static_cast<std::size_t>(image->bytes_per_line) * static_cast<std::size_t>(image->height);
  auto rgba = to_rgba({reinterpret_cast<const std::uint8_t*>(image->data), size},
                      static_cast<std::uint32_t>(image->width),
                      static_cast<std::uint32_t>(image->height), layout);
  if (!rgba) return fail("Failed to grab monitor {}: {}", monitor.id, rgba.error().message);
  return rgba;
}

class X11ScreenSystem final : public ScreenSystem {
public:
  explicit X11ScreenSystem(std::string display_name) : display_name_(std::move(display_name)) {}

  Result<std::vector<Monitor>> monitors() override {
    VORMA_ASSIGN_OR_RETURN(auto display, open_display(display_name_));
    return list_monitors(display.get());
  }

  Result<RgbaImage> grab(std::uint32_t monitor_id) override {
    VORMA_ASSIGN_OR_RETURN(auto display, open_display(display_name_));
    VORMA_ASSIGN_OR_RETURN(auto monitors, list_monitors(display.get()));
    for (const Monitor& monitor : monitors) {
      if (monitor.id == monitor_id) return grab_area(display.get(), monitor);
    }
    return fail("Monitor {} no longer present", monitor_id);
  }

private:
  std::string display_name_;
};

} // namespace

Result<std::shared_ptr<ScreenSystem>> connect_x11() {
  const char* name = std::getenv("DISPLAY");
  if (name == nullptr || *name == '\0')
    return fail("Failed to connect to the X server: DISPLAY is not set");
  VORMA_ASSIGN_OR_RETURN(auto display, open_display(name));
  int event_base = 0, error_base = 0, major = 0, minor = 0;
  if (!XRRQueryExtension(display.get(), &event_base, &error_base) ||
      !XRRQueryVersion(display.get(), &major, &minor) || major < 1 || (major == 1 && minor < 3)) {
    return fail("Failed to connect to the X server '{}': it lacks the RandR 1.3 extension", name);
  }
  return std::make_shared<X11ScreenSystem>(name);
}

} // namespace vorma::screen
