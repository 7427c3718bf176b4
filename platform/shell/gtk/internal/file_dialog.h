// The gtk backend's file-open dialog: GTK's file chooser, shown without a
// nested main loop so the UI queue keeps running while it is open. Private to
// platform/shell/gtk.
//
//   show_open_file_dialog(parent, options, [](FileDialogAnswer answer) { ... });  // UI thread
#pragma once

#include <gtk/gtk.h>

#include <filesystem>
#include <functional>
#include <optional>

#include "platform/shell/shell.h"

namespace vorma::shell::gtk_internal {

using FileDialogAnswer = Result<std::optional<std::filesystem::path>>;

// Shows the dialog over `parent` (may be null); `done` runs once, on the UI
// thread, when the dialog closes: the chosen file (an empty path when it has
// no local path), or nothing when cancelled or destroyed unanswered.
void show_open_file_dialog(GtkWindow* parent, const OpenFileDialog& options,
                           std::function<void(FileDialogAnswer)> done);

// Whether the file filter of `executables_only` keeps `filename`: a regular
// file the user may run.
bool executable_filter_keeps(const char* filename);

} // namespace vorma::shell::gtk_internal
