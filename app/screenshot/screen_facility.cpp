/*
 * Hands out the screen connection and the text recogniser, each made on first request by a stored
 * function and then shared. One mutex guards both and stays locked while either is made, so
 * concurrent first callers get the same object.
 */
#include "app/screenshot/screen_facility.h"

#include <utility>

#include "vorma-core/log.h"

namespace vorma::app::screenshot {

std::shared_ptr<ScreenFacility> ScreenFacility::system() {
  return std::make_shared<ScreenFacility>([] { return screen::connect_x11(); },
                                          [] { return screen::tesseract_recognizer("eng"); });
}

std::shared_ptr<ScreenFacility>
ScreenFacility::fixed(std::shared_ptr<screen::ScreenSystem> screens,
                      std::shared_ptr<screen::TextRecognizer> recognizer) {
  return std::make_shared<ScreenFacility>(
      [screens]() -> Result<std::shared_ptr<screen::ScreenSystem>> {
        if (!screens) return fail("Failed to connect to the X server: no screens");
        return screens;
      },
      [recognizer]() -> Result<std::unique_ptr<screen::TextRecognizer>> {
        if (!recognizer) return fail("Failed to start text recognition: none installed");
        // A thin owner that forwards to the shared test object.
        struct Shared final : screen::TextRecognizer {
          std::shared_ptr<screen::TextRecognizer> inner;
          Result<std::string> recognise(const screen::RgbaImage& image) override {
            return inner->recognise(image);
          }
        };
        // The factory must return a unique owner, while the test keeps its own share of the
        // recogniser.
        auto shared = std::make_unique<Shared>();
        shared->inner = recognizer;
        return std::unique_ptr<screen::TextRecognizer>(std::move(shared));
      });
}

Result<std::shared_ptr<screen::ScreenSystem>> ScreenFacility::screens() {
  std::lock_guard lock(mutex_);
  if (screens_) return screens_;
  // An error returns here with nothing stored, so the next call connects again.
  VORMA_ASSIGN_OR_RETURN(auto connected, connect_());
  screens_ = connected;
  return screens_;
}

std::shared_ptr<screen::TextRecognizer> ScreenFacility::recognizer() {
  std::lock_guard lock(mutex_);
  // An empty optional means not tried yet; one holding null means tried without success.
  if (!recognizer_) {
    auto made = make_recognizer_();
    if (made) {
      recognizer_ = std::shared_ptr<screen::TextRecognizer>(std::move(*made));
    } else {
      log::debug("vorma_app::screenshot", "No text recogniser available ({}); skipping",
                 made.error().message);
      // This fills the optional with a null pointer. Resetting it instead would start the
      // recogniser again on each call.
      recognizer_ = nullptr;
    }
  }
  return *recognizer_;
}

} // namespace vorma::app::screenshot
