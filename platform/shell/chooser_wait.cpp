// The waiting forms of the shell's choosers: each shows the chooser and
// waits for its one answer.
#include <future>
#include <memory>
#include <utility>

#include "platform/shell/shell.h"
#include "vorma-core/error.h"

namespace vorma::shell {

namespace {

namespace fs = std::filesystem;

template <class Show> ChosenPaths wait_for_chooser(Shell& shell, Show show) {
  if (shell.on_ui_thread()) return fail("Failed to open the file dialog: called on the UI thread");
  auto promise = std::make_shared<std::promise<ChosenPaths>>();
  auto answer = promise->get_future();
  show([promise](ChosenPaths chosen) { promise->set_value(std::move(chosen)); });
  try {
    return answer.get();
  } catch (const std::future_error&) {
    return fail("Failed to open the file dialog: the event loop ended first");
  }
}

Result<std::optional<fs::path>> first_of(ChosenPaths chosen) {
  VORMA_TRY(std::move(chosen));
  if (chosen->empty()) return std::nullopt;
  return std::move(chosen->front());
}

} // namespace

Result<std::optional<fs::path>> Shell::pick_file(const OpenFileDialog& dialog) {
  return first_of(wait_for_chooser(
      *this, [&](ChooserDone done) { show_open_chooser(dialog, ChooserKind::OpenFile, done); }));
}

Result<std::vector<fs::path>> Shell::pick_files(const OpenFileDialog& dialog) {
  return wait_for_chooser(
      *this, [&](ChooserDone done) { show_open_chooser(dialog, ChooserKind::OpenFiles, done); });
}

Result<std::optional<fs::path>> Shell::pick_folder(const OpenFileDialog& dialog) {
  return first_of(wait_for_chooser(
      *this, [&](ChooserDone done) { show_open_chooser(dialog, ChooserKind::Folder, done); }));
}

Result<std::optional<fs::path>> Shell::save_file(const SaveFileDialog& dialog) {
  return first_of(
      wait_for_chooser(*this, [&](ChooserDone done) { show_save_chooser(dialog, done); }));
}

} // namespace vorma::shell
