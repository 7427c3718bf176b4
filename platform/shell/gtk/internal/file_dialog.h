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
#include <string>
#include <string_view>
#include <vector>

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

// The platform's own chooser (the desktop portal where there is one) for
// several files, one folder or a file to save; `done` runs once, on the UI
// thread: the chosen files, or the folder or file to save (an empty path when
// it has no local path); empty when cancelled.
enum class NativeChoice { Files, Folder, Save };
using NativeDialogAnswer = Result<std::vector<std::filesystem::path>>;
void show_native_file_dialog(GtkWindow* parent, const OpenFileDialog& options, NativeChoice choice,
                             std::function<void(NativeDialogAnswer)> done);
// The save variant: opens in `options.folder` (when given) offering
// `options.default_name`, and asks before replacing an existing file.
void show_native_save_dialog(GtkWindow* parent, const SaveFileDialog& options,
                             std::function<void(NativeDialogAnswer)> done);

// The folder a chooser opens in: `asked` while it is a folder, else `home`.
// GTK would otherwise open on "Recent" or the working folder, neither a
// place the user chose.
std::filesystem::path dialog_start_folder(const std::optional<std::filesystem::path>& asked,
                                          const std::filesystem::path& home);

// A glob that matches names ending in "." and `extension` in any ASCII case
// ("*.[wW][aA][vV]"): portals take glob patterns only.
std::string any_case_extension_glob(std::string_view extension);

} // namespace vorma::shell::gtk_internal
