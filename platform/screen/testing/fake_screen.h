// A ScreenSystem and a TextRecognizer for tests: the monitors, their images
// and the recognised text are set by the test; failures can be switched on.
//
//   auto screens = std::make_shared<FakeScreenSystem>();
//   screens->add_monitor({.id = 7, .width = 4, .height = 2}, solid_image(4, 2, {255, 0, 0, 255}));
//   auto text = std::make_shared<FakeTextRecognizer>("Quarterly results");
//
// Both are safe to call from several threads; the test changes the fields
// through the setters, which take the same lock.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/screen/screen.h"

namespace vorma::screen::testing {

// An image of one colour (RGBA).
inline RgbaImage solid_image(std::uint32_t width, std::uint32_t height,
                             std::array<std::uint8_t, 4> rgba) {
  RgbaImage image;
  image.width = width;
  image.height = height;
  image.pixels.reserve(static_cast<std::size_t>(width) * height * 4);
  for (std::size_t i = 0; i < static_cast<std::size_t>(width) * height; ++i)
    image.pixels.insert(image.pixels.end(), rgba.begin(), rgba.end());
  return image;
}

class FakeScreenSystem final : public ScreenSystem {
public:
  // A monitor and the image its grab returns (by default a black image of
  // its size).
  void add_monitor(Monitor monitor, std::optional<RgbaImage> image = std::nullopt) {
    std::lock_guard lock(mutex_);
    images_[monitor.id] =
        image ? std::move(*image) : solid_image(monitor.width, monitor.height, {0, 0, 0, 255});
    monitors_.push_back(std::move(monitor));
  }
  // Unplugs a monitor: it leaves the list and its grab fails as the real one does.
  void remove_monitor(std::uint32_t id) {
    std::lock_guard lock(mutex_);
    std::erase_if(monitors_, [&](const Monitor& m) { return m.id == id; });
    images_.erase(id);
  }
  // monitors() fails with this text.
  void fail_monitors(std::optional<std::string> error) {
    std::lock_guard lock(mutex_);
    monitors_error_ = std::move(error);
  }
  // grab() fails with this text (for a monitor that exists).
  void fail_grab(std::optional<std::string> error) {
    std::lock_guard lock(mutex_);
    grab_error_ = std::move(error);
  }
  // The ids grab() was called with, in order.
  std::vector<std::uint32_t> grabs() const {
    std::lock_guard lock(mutex_);
    return grabs_;
  }

  Result<std::vector<Monitor>> monitors() override {
    std::lock_guard lock(mutex_);
    if (monitors_error_) return fail(*monitors_error_);
    return monitors_;
  }

  Result<RgbaImage> grab(std::uint32_t monitor_id) override {
    std::lock_guard lock(mutex_);
    grabs_.push_back(monitor_id);
    auto image = images_.find(monitor_id);
    if (image == images_.end()) return fail("Monitor {} no longer present", monitor_id);
    if (grab_error_) return fail(*grab_error_);
    return image->second;
  }

private:
  mutable std::mutex mutex_;
  std::vector<Monitor> monitors_;
  std::map<std::uint32_t, RgbaImage> images_;
  std::optional<std::string> monitors_error_;
  std::optional<std::string> grab_error_;
  std::vector<std::uint32_t> grabs_;
};

class FakeTextRecognizer final : public TextRecognizer {
public:
  explicit FakeTextRecognizer(std::string text = {}) : text_(std::move(text)) {}

  void set_text(std::string text) {
    std::lock_guard lock(mutex_);
    text_ = std::move(text);
  }
  // recognise() fails with this text.
  void fail_with(std::optional<std::string> error) {
    std::lock_guard lock(mutex_);
    error_ = std::move(error);
  }
  // The images recognise() was given, in order.
  std::vector<RgbaImage> seen() const {
    std::lock_guard lock(mutex_);
    return seen_;
  }

  Result<std::string> recognise(const RgbaImage& image) override {
    std::lock_guard lock(mutex_);
    seen_.push_back(image);
    if (error_) return fail(*error_);
    return text_;
  }

private:
  mutable std::mutex mutex_;
  std::string text_;
  std::optional<std::string> error_;
  std::vector<RgbaImage> seen_;
};

} // namespace vorma::screen::testing
