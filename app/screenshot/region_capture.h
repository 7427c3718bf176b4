// Cutting a screenshot out of a display while a meeting is recorded: begin
// hides the program's windows and opens one transparent overlay per monitor;
// the overlay page sends the dragged rectangle to finalise, which grabs that
// monitor, crops and stores it; cancel abandons it. One capture at most is in
// flight, held in the slot registered on the application handle.
//
//   app.manage(std::make_shared<PendingCaptureSlot>());
//   auto capture_id = open_screenshot_overlays(app, meeting_id);
//   auto shot = finalize_region(app, *capture_id, monitor_id, {10, 10, 200, 100});
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/screenshot/screenshots.h"
#include "platform/screen/screen.h"
#include "vorma-core/clock.h"
#include "vorma-core/error.h"

namespace vorma::app {
class AppHandle;
}

namespace vorma::app::screenshot {

inline constexpr std::string_view kOverlayPrefix = "screenshot-overlay-";

struct PendingCapture {
  std::string capture_id;
  std::string meeting_id;
  std::vector<std::string> overlay_labels;
  std::vector<std::string> hidden_labels;
};

// The one capture in flight. The lock is held only for a look-up, an insertion
// or a removal. `sleeper` makes the short waits around window changes.
class PendingCaptureSlot {
public:
  explicit PendingCaptureSlot(Sleeper& sleeper = real_sleeper()) : sleeper_(sleeper) {}

  // False, and nothing stored, while another capture is in flight.
  bool put_if_empty(PendingCapture capture);
  // The record with that id, moved out; nothing (slot untouched) otherwise.
  std::optional<PendingCapture> take(std::string_view capture_id);
  // Stores the overlay labels while the record with that id is still in flight.
  bool set_overlays(std::string_view capture_id, std::vector<std::string> labels);
  bool occupied() const;

  Sleeper& sleeper() const { return sleeper_; }

private:
  mutable std::mutex mutex_;
  std::optional<PendingCapture> capture_;
  Sleeper& sleeper_;
};

// A monitor in logical pixels, as its overlay window covers it.
struct DisplayGeometry {
  double x = 0, y = 0, width = 0, height = 0;
  std::uint32_t id = 0;
};
// Physical position and size divided by the scale (1 where it is not above 0).
DisplayGeometry display_geometry(const screen::Monitor& monitor);

// The dragged rectangle in CSS pixels of the overlay window.
struct RegionInput {
  double x = 0, y = 0, width = 0, height = 0;
};
struct PhysicalRegion {
  std::uint32_t x = 0, y = 0, width = 0, height = 0;
  bool operator==(const PhysicalRegion&) const = default;
};
// Each value times `scale`, rounded half away from zero and clamped to the
// unsigned 32-bit range (NaN: 0).
PhysicalRegion region_to_physical(const RegionInput& region, double scale);

// The region cut at the image's edges. Errors: "screenshot_region_empty",
// "Captured RGBA buffer dimensions mismatch: {w}x{h} (expected {n} bytes)".
Result<screen::RgbaImage> crop_region(const screen::RgbaImage& image, const PhysicalRegion& region);

struct GrabbedImage {
  screen::RgbaImage image;
  double scale = 1.0;
};
// Blocking. The whole monitor with that id and its scale.
Result<GrabbedImage> grab_monitor_rgba(screen::ScreenSystem& screens, std::uint32_t monitor_id);

// The body of screenshot_begin_capture: the new capture id.
Result<std::string> open_screenshot_overlays(AppHandle& app, const std::string& meeting_id);
// The body of screenshot_finalize_region: the stored screenshot (with its path);
// emits db:invalidated (meetingChrome) and starts text recognition.
Result<screenshot::Screenshot> finalize_region(AppHandle& app, std::string_view capture_id,
                                               std::uint32_t monitor_id, const RegionInput& region);
// The body of screenshot_cancel_region; a capture id not in flight does nothing.
void cancel_region(AppHandle& app, std::string_view capture_id);

} // namespace vorma::app::screenshot
