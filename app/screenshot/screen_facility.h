// The screens and the text recogniser as the screenshot commands reach them:
// one object registered on the application handle at start. The X server is
// reached per call and tesseract is started on first use, so a program
// without a display or without the language data still starts.
//
//   app.manage(ScreenFacility::system());
//   auto screens = app.managed<ScreenFacility>()->screens();
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "platform/screen/screen.h"
#include "vorma-core/error.h"

namespace vorma::app::screenshot {

class ScreenFacility {
public:
  using Connect = std::function<Result<std::shared_ptr<screen::ScreenSystem>>()>;
  using MakeRecognizer = std::function<Result<std::unique_ptr<screen::TextRecognizer>>()>;

  ScreenFacility(Connect connect, MakeRecognizer make_recognizer)
      : connect_(std::move(connect)), make_recognizer_(std::move(make_recognizer)) {}

  // X11 ($DISPLAY) and tesseract with English data.
  static std::shared_ptr<ScreenFacility> system();
  // Fixed objects (tests); a null recogniser stands for none installed.
  static std::shared_ptr<ScreenFacility> fixed(std::shared_ptr<screen::ScreenSystem> screens,
                                               std::shared_ptr<screen::TextRecognizer> recognizer);

  // The screens; the connection error while there is no X server.
  Result<std::shared_ptr<screen::ScreenSystem>> screens();
  // The recogniser, or null when none can be started (tried once).
  std::shared_ptr<screen::TextRecognizer> recognizer();

private:
  Connect connect_;
  MakeRecognizer make_recognizer_;
  std::mutex mutex_;
  std::shared_ptr<screen::ScreenSystem> screens_;
  std::optional<std::shared_ptr<screen::TextRecognizer>> recognizer_;
};

} // namespace vorma::app::screenshot
