/*
 * Runs a region screenshot from the overlays to the stored image, one pending capture at a time.
 * Opening hides the app's windows, claims the PendingCaptureSlot and puts one overlay on each
 * monitor; the returned id must then go to finalize_region or cancel_region. Both begin by taking
 * the capture out of the slot, and whichever gets it closes the overlays and shows the hidden
 * windows again. Finalizing also grabs the monitor, crops the region, stores it and starts text
 * recognition. Listing, grabbing and storing go through the blocking helpers.
 */
#include "app/screenshot/region_capture.h"

#include <cmath>
#include <exception>
#include <limits>
#include <utility>

#include <fmt/core.h>

#include "app/database/invalidation.h"
#include "app/frame/app_handle.h"
#include "app/frame/blocking.h"
#include "app/frame/state.h"
#include "app/screenshot/screen_facility.h"
#include "app/screenshot/screenshot_ocr.h"
#include "app/screenshot/screenshot_store.h"
#include "platform/shell/shell.h"
#include "vorma-core/ids.h"
#include "vorma-core/log.h"

namespace vorma::app::screenshot {
namespace {

constexpr std::string_view kTarget = "vorma_app::screenshot";
// Lets the compositor take the hidden windows off the screen before overlays open.
constexpr std::chrono::milliseconds kHideSettle{80};
// X11 has no flag that keeps a window out of a grab: the overlays are
// unmapped and the grab waits about one frame for the screen to be redrawn.
constexpr std::chrono::milliseconds kUnmapFrame{50};
constexpr const char* kHiddenWindows[] = {"main", "settings"};

// Returns the label only if this call really hid a visible window. A missing or already hidden
// window, or a failed query or hide, gives nothing, so restoring never shows a window that was not
// on screen before.
std::optional<std::string> hide_window_for_capture(shell::Shell& shell, const std::string& label) {
  auto window = shell.window(label);
  if (!window) return std::nullopt;
  auto visible = window->is_visible();
  if (!visible || !*visible) return std::nullopt;
  if (auto hidden = window->hide(); !hidden) {
    log::warn(kTarget, "Failed to hide window '{}' before capture: {}", label,
              hidden.error().message);
    return std::nullopt;
  }
  return label;
}

// A window that has gone meanwhile is skipped and a failure is only logged, so one bad window does
// not keep the others hidden.
void restore_hidden_windows(shell::Shell& shell, const std::vector<std::string>& labels) {
  for (const std::string& label : labels) {
    auto window = shell.window(label);
    if (!window) continue;
    if (auto shown = window->show(); !shown)
      log::warn(kTarget, "Failed to restore window '{}' after capture: {}", label,
                shown.error().message);
  }
}

// Also best effort: it runs on cleanup paths, where the remaining overlays must still be closed
// after one fails.
void close_screenshot_overlays(shell::Shell& shell, const std::vector<std::string>& labels) {
  for (const std::string& label : labels) {
    auto window = shell.window(label);
    if (!window) continue;
    if (auto closed = window->close(); !closed)
      log::warn(kTarget, "Failed to close screenshot overlay '{}': {}", label,
                closed.error().message);
  }
}

// Empty when no slot is managed by the app; the callers test for that.
std::shared_ptr<PendingCaptureSlot> slot_of(AppHandle& app) {
  return app.managed<PendingCaptureSlot>();
}

// Rounds to the nearest integer, halves away from zero: 1279.5 becomes 1280.
int logical(double value) { return static_cast<int>(std::lround(value)); }

// All or nothing: returns the labels of every overlay, or an error after asking those already
// opened to close. Clearing the slot and restoring windows is left to the caller.
Result<std::vector<std::string>> open_overlays(AppHandle& app, const std::string& capture_id) {
  auto facility = app.managed<ScreenFacility>();
  if (!facility) return fail("Failed to list the monitors: no screen access");
  // The job holds its own copy of the facility pointer and rewords a failure before it is passed
  // on.
  VORMA_ASSIGN_OR_RETURN(auto monitors,
                         run_blocking<std::vector<screen::Monitor>>(
                             app, [facility]() -> Result<std::vector<screen::Monitor>> {
                               auto screens = facility->screens();
                               if (!screens)
                                 return fail("Failed to list the monitors: {}",
                                             screens.error().message);
                               return (*screens)->monitors();
                             }));
  std::vector<DisplayGeometry> displays;
  for (const screen::Monitor& monitor : monitors)
    displays.push_back(display_geometry(monitor));
  if (displays.empty()) return fail("No displays detected");

  shell::Shell& shell = app.shell();
  std::vector<std::string> opened;
  for (const DisplayGeometry& display : displays) {
    shell::WindowOptions options;
    // The shared prefix is how a later begin finds leftover overlays; the monitor id keeps labels
    // apart within one capture.
    options.label = fmt::format("{}{}", kOverlayPrefix, display.id);
    options.page = "/overlay.html";
    // Gives the page the capture id and monitor id, the same pair finalize_region takes.
    options.page_query = fmt::format("captureId={}&monitorId={}", capture_id, display.id);
    options.title = "Screenshot region";
    // These are logical units, already divided by the monitor's scale in display_geometry.
    options.x = logical(display.x);
    options.y = logical(display.y);
    options.width = logical(display.width);
    options.height = logical(display.height);
    options.resizable = false;
    options.transparent = true;
    options.decorations = false;
    options.always_on_top = true;
    options.skip_taskbar = true;
    auto window = shell.create_window(options);
    if (!window) {
      close_screenshot_overlays(shell, opened);
      return fail("Failed to create screenshot overlay: {}", window.error().message);
    }
    // Window managers may place a new window elsewhere; put it back over its monitor.
    (void)(*window)->set_frame({*options.x, *options.y, options.width, options.height});
    opened.push_back(options.label);
  }
  return opened;
}

} // namespace

// The test and the store happen under one lock, so of two simultaneous begins only one can claim
// the slot.
bool PendingCaptureSlot::put_if_empty(PendingCapture capture) {
  std::lock_guard lock(mutex_);
  if (capture_) return false;
  capture_ = std::move(capture);
  return true;
}

// Hands over ownership once. A wrong or outdated id leaves the pending capture untouched, and a
// second call with the same id gets nothing, so finalizing and cancelling cannot both act on one
// capture.
std::optional<PendingCapture> PendingCaptureSlot::take(std::string_view capture_id) {
  std::lock_guard lock(mutex_);
  if (!capture_ || capture_->capture_id != capture_id) return std::nullopt;
  std::optional<PendingCapture> taken = std::move(capture_);
  // A moved-from optional still counts as holding a value; without the reset the slot would stay
  // occupied.
  capture_.reset();
  return taken;
}

// Returns false when the capture was taken or replaced while its overlays were being opened; the
// labels are then dropped.
bool PendingCaptureSlot::set_overlays(std::string_view capture_id,
                                      std::vector<std::string> labels) {
  std::lock_guard lock(mutex_);
  if (!capture_ || capture_->capture_id != capture_id) return false;
  capture_->overlay_labels = std::move(labels);
  return true;
}

// Only a snapshot: the answer may be outdated on return. Claiming the slot has to go through
// put_if_empty.
bool PendingCaptureSlot::occupied() const {
  std::lock_guard lock(mutex_);
  return capture_.has_value();
}

// Divides position and size by the scale: a 3840 x 2160 monitor at x = 3840 with scale 2 becomes
// 1920 x 1080 at x = 1920. A scale that is not positive counts as 1.
DisplayGeometry display_geometry(const screen::Monitor& monitor) {
  const double scale = monitor.scale > 0 ? monitor.scale : 1.0;
  return {monitor.x / scale, monitor.y / scale, monitor.width / scale, monitor.height / scale,
          monitor.id};
}

// The reverse of display_geometry for the selected region, each value rounded on its own: 100.4 at
// scale 1.5 is 150.6 and becomes 151.
PhysicalRegion region_to_physical(const RegionInput& region, double scale) {
  auto physical = [scale](double value) -> std::uint32_t {
    const double scaled = std::round(value * scale);
    // Converting a double outside the target range is undefined, so NaN and negatives become 0 and
    // huge values the maximum before the cast.
    if (std::isnan(scaled) || scaled <= 0) return 0;
    if (scaled >= static_cast<double>(std::numeric_limits<std::uint32_t>::max()))
      return std::numeric_limits<std::uint32_t>::max();
    return static_cast<std::uint32_t>(scaled);
  };
  return {physical(region.x), physical(region.y), physical(region.width), physical(region.height)};
}

Result<screen::RgbaImage> crop_region(const screen::RgbaImage& image,
                                      const PhysicalRegion& region) {
  // The origin is clamped first so that the subtractions below cannot wrap. In an image 100 wide,
  // x = 90 with width 30 is cut to 10, while x = 120 becomes 100 and leaves width 0, which is an
  // error.
  const std::uint32_t x0 = std::min(region.x, image.width);
  const std::uint32_t y0 = std::min(region.y, image.height);
  const std::uint32_t width = std::min(region.width, image.width - x0);
  const std::uint32_t height = std::min(region.height, image.height - y0);
  if (width == 0 || height == 0) return fail("screenshot_region_empty");
  // 32-bit sides cannot overflow 64 bits.
  const std::uint64_t needed = std::uint64_t{image.width} * image.height * 4;
  // Ensures that every row copied below lies inside the buffer. Extra bytes at the end are
  // tolerated.
  if (needed > image.pixels.size())
    return fail("Captured RGBA buffer dimensions mismatch: {}x{} (expected {} bytes)", image.width,
                image.height, needed);
  screen::RgbaImage cropped;
  cropped.width = width;
  cropped.height = height;
  cropped.pixels.reserve(std::size_t{width} * height * 4);
  for (std::uint32_t row = 0; row < height; ++row) {
    // Widened before multiplying so that large images do not overflow 32 bits. With width 100, x0
    // = 10 and y0 = 2, the first row starts at (2 * 100 + 10) * 4 = 840.
    const auto* start = image.pixels.data() + ((std::size_t{y0} + row) * image.width + x0) * 4;
    cropped.pixels.insert(cropped.pixels.end(), start, start + std::size_t{width} * 4);
  }
  return cropped;
}

// Lists the monitors again, because one may have been unplugged since the overlays opened, and
// returns the scale from this listing together with the pixels.
Result<GrabbedImage> grab_monitor_rgba(screen::ScreenSystem& screens, std::uint32_t monitor_id) {
  VORMA_ASSIGN_OR_RETURN(auto monitors, screens.monitors());
  const screen::Monitor* found = nullptr;
  for (const screen::Monitor& monitor : monitors)
    if (monitor.id == monitor_id) {
      found = &monitor;
      break;
    }
  if (found == nullptr) return fail("Monitor {} no longer present", monitor_id);
  // The same fallback as in display_geometry, so the overlay's units and the crop agree.
  const double scale = found->scale > 0 ? found->scale : 1.0;
  VORMA_ASSIGN_OR_RETURN(auto image, screens.grab(monitor_id));
  return GrabbedImage{std::move(image), scale};
}

// The order matters: check the meeting, hide windows, claim the slot, clear leftovers, open
// overlays. Each failure after the hiding shows the windows again.
Result<std::string> open_screenshot_overlays(AppHandle& app, const std::string& meeting_id) {
  auto state = app.state();
  auto slot = slot_of(app);
  if (!state || !slot) return fail("screenshot_requires_active_meeting");
  VORMA_TRY(require_active_meeting(*state, meeting_id));

  shell::Shell& shell = app.shell();
  std::vector<std::string> hidden;
  for (const char* label : kHiddenWindows)
    if (auto was = hide_window_for_capture(shell, label)) hidden.push_back(*was);
  if (!hidden.empty()) slot->sleeper().sleep_for(kHideSettle);

  std::string capture_id = new_uuid_v4();
  // The overlay labels start empty and are filled in once the windows exist. If another capture
  // holds the slot, only windows hidden by this call are shown again; those the other capture had
  // already hidden are not in the list.
  if (!slot->put_if_empty({capture_id, meeting_id, {}, hidden})) {
    restore_hidden_windows(shell, hidden);
    return fail("screenshot_capture_already_in_flight");
  }

  // Labels depend only on the monitor, so a leftover overlay would share its label with a new one.
  // It has to go before open_overlays runs.
  std::vector<std::string> stale;
  for (std::string& label : shell.window_labels())
    if (label.starts_with(kOverlayPrefix)) stale.push_back(std::move(label));
  if (!stale.empty()) {
    log::warn(kTarget, "Closing {} stale screenshot overlay(s)", stale.size());
    close_screenshot_overlays(shell, stale);
  }

  auto opened = open_overlays(app, capture_id);
  // The slot must be emptied here, or every later begin would be refused as already in flight.
  if (!opened) {
    (void)slot->take(capture_id);
    restore_hidden_windows(shell, hidden);
    return std::unexpected(opened.error());
  }
  // A capture finalised or cancelled meanwhile leaves its overlays to the next begin.
  slot->set_overlays(capture_id, std::move(*opened));
  return capture_id;
}

Result<screenshot::Screenshot> finalize_region(AppHandle& app, std::string_view capture_id,
                                               std::uint32_t monitor_id,
                                               const RegionInput& region) {
  auto slot = slot_of(app);
  auto state = app.state();
  // Tested before the slot is touched, so a failure here leaves the capture pending and it can
  // still be cancelled.
  if (!slot || !state || !state->db) return fail("screenshot_pending_capture_not_found");
  // From here on this call alone must close the overlays and restore the windows.
  std::optional<PendingCapture> capture = slot->take(capture_id);
  if (!capture) return fail("screenshot_pending_capture_not_found");

  shell::Shell& shell = app.shell();
  // The overlays are hidden before the grab so that they are not in the picture, and closed after
  // it.
  for (const std::string& label : capture->overlay_labels)
    if (auto window = shell.window(label)) (void)window->hide();
  if (!capture->overlay_labels.empty()) slot->sleeper().sleep_for(kUnmapFrame);

  auto facility = app.managed<ScreenFacility>();
  // The result is kept unopened until cleanup is done, and exceptions become errors inside the
  // job. Returning early here would leave the app's windows hidden.
  auto grabbed =
      run_blocking_job<Result<GrabbedImage>>(app, [facility, monitor_id]() -> Result<GrabbedImage> {
        try {
          if (!facility) return fail("Failed to list the monitors: no screen access");
          auto screens = facility->screens();
          if (!screens) return fail("Failed to list the monitors: {}", screens.error().message);
          return grab_monitor_rgba(**screens, monitor_id);
        } catch (const std::exception& e) {
          return fail("Capture grab task join error: {}", e.what());
        }
      });
  close_screenshot_overlays(shell, capture->overlay_labels);
  restore_hidden_windows(shell, capture->hidden_labels);
  // Only now may a failed grab end the function, with the overlays closed and the windows back.
  VORMA_TRY(grabbed);

  auto pool = state->db;
  // The screenshot's position in the meeting, read after the grab; the job keeps its own database
  // pointer and meeting id.
  VORMA_ASSIGN_OR_RETURN(auto start,
                         run_blocking<double>(app, [pool, meeting = capture->meeting_id] {
                           return meeting_elapsed_seconds(*pool, meeting);
                         }));

  // The region is in the overlay's logical units, so it is scaled with the factor of the monitor
  // just grabbed.
  const PhysicalRegion physical = region_to_physical(region, grabbed->scale);
  // The full image is moved into the job instead of copied, so grabbed must not be used for its
  // pixels afterwards. Cropping happens there too, and an empty region ends here with nothing
  // stored.
  VORMA_ASSIGN_OR_RETURN(
      auto stored,
      run_blocking_job<Result<screenshot::Screenshot>>(
          app,
          [pool, media = state->media_dir, meeting = capture->meeting_id, start, physical,
           image = std::move(grabbed->image)]() -> Result<screenshot::Screenshot> {
            try {
              VORMA_ASSIGN_OR_RETURN(auto cropped, crop_region(image, physical));
              NewScreenshot shot{meeting,       std::nullopt,   start,
                                 cropped.width, cropped.height, std::move(cropped.pixels)};
              return store_screenshot(*pool, media, shot);
            } catch (const std::exception& e) {
              return fail("Persist task join error: {}", e.what());
            }
          }));
  // Reached only once the screenshot is stored, so listeners that reload will find it, and text
  // recognition starts from the stored record.
  database::emit_db_invalidated(app, {database::DbDomain::MeetingChrome});
  spawn_screenshot_ocr(app, stored);
  return stored;
}

// Does nothing for an unknown id or a capture already taken, so a late or repeated cancel cannot
// disturb another capture.
void cancel_region(AppHandle& app, std::string_view capture_id) {
  auto slot = slot_of(app);
  if (!slot) return;
  auto capture = slot->take(capture_id);
  if (!capture) return;
  close_screenshot_overlays(app.shell(), capture->overlay_labels);
  restore_hidden_windows(app.shell(), capture->hidden_labels);
}

} // namespace vorma::app::screenshot
