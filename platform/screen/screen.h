// The screens of the machine: the connected monitors with their geometry and
// scale, a grab of one monitor's pixels, and text recognition in an image. The
// Linux implementation reads X11 (RandR outputs are the monitors) and runs
// tesseract; tests use a fake.
//
//   auto screens = vorma::screen::connect_x11();           // $DISPLAY
//   auto image = (*screens)->grab((*(*screens)->monitors())[0].id);
//   auto text = (*vorma::screen::tesseract_recognizer("eng"))->recognise(*image);
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "vorma-core/error.h"

namespace vorma::screen {

// One monitor. `id` is the RandR output id, stable while the output stays
// connected. Position and size are physical pixels of the X screen.
struct Monitor {
  std::uint32_t id = 0;
  std::string name; // the output's name ("HDMI-1"); may be empty
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  double scale = 1.0; // from the X server's DPI setting (Xft.dpi / 96) unless given otherwise
  bool primary = false;
};

// 8-bit RGBA pixels, rows top-down and packed (width * height * 4 bytes).
struct RgbaImage {
  std::vector<std::uint8_t> pixels;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// Safe to call from several threads (the X11 one opens a connection per call).
class ScreenSystem {
public:
  virtual ~ScreenSystem() = default;
  // The connected monitors in the server's order. Errors read
  // "Failed to list the monitors: <cause>".
  virtual Result<std::vector<Monitor>> monitors() = 0;
  // The pixels of the monitor with that id, as they are on screen now, opaque.
  // An id that is not connected fails with "Monitor <id> no longer present";
  // other errors read "Failed to grab monitor <id>: <cause>" or those of monitors().
  virtual Result<RgbaImage> grab(std::uint32_t monitor_id) = 0;
};

// Connects to the X server named by $DISPLAY. Fails with "Failed to connect to
// the X server: ..." when DISPLAY is unset, the server cannot be reached or it
// lacks RandR 1.3.
Result<std::shared_ptr<ScreenSystem>> connect_x11();

class TextRecognizer {
public:
  virtual ~TextRecognizer() = default;
  // The text found in the image, lines separated by '\n', white space trimmed
  // at both ends; empty when none. Transparent pixels read as white paper.
  // Safe to call from several threads (the tesseract one serialises calls).
  virtual Result<std::string> recognise(const RgbaImage& image) = 0;
};

// A tesseract engine for a language of the installed data ("eng"). Fails with
// "Failed to start text recognition: ..." when that data is not installed.
Result<std::unique_ptr<TextRecognizer>> tesseract_recognizer(std::string language);

} // namespace vorma::screen
