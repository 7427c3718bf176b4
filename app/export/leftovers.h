// Clearing at start-up the hidden temporaries that exports killed midway left
// in the export folders (a whole recording can sit in one), rather than
// waiting for the next export into the same folder.
//
//   app.runtime().spawn_blocking([s = settings.snapshot()] { clear_export_leftovers(*s); });
#pragma once

#include <filesystem>
#include <vector>

namespace vorma::app::settings {
struct Settings;
}

namespace vorma::app::exports {

// The folders exports write into: each folder action's directory with the
// folders below it as deep as its subfolder rule reaches, and the folder of
// the last "Save as". Only existing folders, each once, in path order.
std::vector<std::filesystem::path> export_folders(const settings::Settings& settings);

// Blocking: removes from every export folder the temporaries whose writing
// process has ended. Nothing else is touched.
void clear_export_leftovers(const settings::Settings& settings);

} // namespace vorma::app::exports
