/*
 * Fills in a screenshot's ocrText after the row has been stored. The spawning function copies what
 * the task needs and returns; the task gets a recogniser, reads the file back and updates the row.
 * Failures on the way to the text end as the empty text, which takes the row out of the NULL state
 * that `count_pending_ocr` counts as waiting.
 */
#include "app/screenshot/screenshot_ocr.h"

#include <fstream>
#include <iterator>
#include <vector>

#include "app/database/connection.h"
#include "app/database/pool.h"
#include "app/frame/app_handle.h"
#include "app/frame/runtime.h"
#include "app/frame/state.h"
#include "app/screenshot/image_codec.h"
#include "app/screenshot/screen_facility.h"
#include "app/text/unicode.h"
#include "platform/screen/screen.h"
#include "vorma-core/log.h"
#include "vorma-core/utf8.h"

namespace vorma::app::screenshot {
namespace {

constexpr std::string_view kTarget = "vorma_app::screenshot";

// Decodes with the same function as pasted images, so the stored PNG has to stay within that
// decoder's limits.
Result<std::string> recognise_file(screen::TextRecognizer& recognizer, const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return fail("Text recognition failed: cannot open {}", path);
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                  std::istreambuf_iterator<char>());
  auto image = decode_pasted_image(bytes);
  if (!image) return fail("Text recognition failed: {}", image.error().message);
  auto text = recognizer.recognise(*image);
  if (!text) return fail("Text recognition failed: {}", text.error().message);
  return text;
}

} // namespace

void run_screenshot_ocr(database::DbPool& pool, screen::TextRecognizer* recognizer,
                        std::string_view id, const std::string& path) {
  std::string text;
  if (recognizer == nullptr) {
    log::debug(kTarget, "No OCR engine available (no language data); skipping");
  } else {
    // A path that is not valid UTF-8 is never opened; it takes the same logged, empty-text route
    // as a failed recognition.
    auto found = is_valid_utf8(path) ? recognise_file(*recognizer, path)
                                     : Result<std::string>(fail("non-utf8 screenshot path"));
    if (found)
      text = std::string(text::unicode_trim(*found));
    else
      log::warn(kTarget, "OCR failed for screenshot {}: {}", id, found.error().message);
  }
  // The lambda gives the macros a Status to return from, as the function itself returns void. The
  // writer is locked only after recognition, so slow images do not hold up other writes. An update
  // that matches no row is a success.
  auto stored = [&]() -> Status {
    VORMA_ASSIGN_OR_RETURN(auto writer, pool.lock_writer());
    VORMA_TRY(database::run_statement(
        writer.connection(), "UPDATE screenshot SET ocrText = ?1 WHERE id = ?2", text, id));
    return {};
  }();
  if (!stored)
    log::warn(kTarget,
              "OCR backfill DB update failed for {}: Failed to update screenshot OCR {}: {}", id,
              id, stored.error().message);
}

void spawn_screenshot_ocr(AppHandle& app, const screenshot::Screenshot& shot) {
  if (!shot.path) return;
  auto state = app.state();
  if (!state || !state->db) return;
  auto facility = app.managed<ScreenFacility>();
  // Captured by value, because the task can run after `shot` is gone.
  app.runtime().spawn_blocking([pool = state->db, facility, id = shot.id, path = *shot.path] {
    auto recognizer = facility ? facility->recognizer() : nullptr;
    run_screenshot_ocr(*pool, recognizer.get(), id, path);
  });
}

} // namespace vorma::app::screenshot
