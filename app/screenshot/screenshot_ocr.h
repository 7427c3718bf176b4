// Text recognition of a stored screenshot, in the background: the PNG is read
// back, recognised, and the trimmed text stored in the row's ocrText, the
// empty text when there is no recogniser or recognition fails. The command
// that stored the screenshot never waits for it.
//
//   spawn_screenshot_ocr(app, *stored);   // returns at once
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "app/screenshot/screenshots.h"

namespace vorma::screen {
class TextRecognizer;
}

namespace vorma::app {
class AppHandle;
}

namespace vorma::app::screenshot {

// Starts `run_screenshot_ocr` on the blocking pool with the application's
// library and recogniser; nothing for a screenshot without a path.
void spawn_screenshot_ocr(AppHandle& app, const screenshot::Screenshot& shot);

// Blocking. Recognises the image at `path` with `recognizer` (null: none, the
// empty text) and stores the trimmed text for `id`. Failures are logged:
// "OCR failed for screenshot {id}: {}" (the empty text is stored), "OCR
// backfill DB update failed for {id}: Failed to update screenshot OCR {id}: {}".
void run_screenshot_ocr(database::DbPool& pool, screen::TextRecognizer* recognizer,
                        std::string_view id, const std::string& path);

} // namespace vorma::app::screenshot
