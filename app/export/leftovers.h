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
// folders below it that its subfolder rule can have made (names of the rule's
// literal text and of dates, real folders only), and the folder of the last
// "Save as" without those below it. Only existing folders, each once, in path
// order.
std::vector<std::filesystem::path> export_folders(const settings::Settings& settings);

// Blocking: removes from every export folder the temporaries that can only be
// abandoned writes of this program (`remove_abandoned_temporaries`). Nothing
// else is touched.
void clear_export_leftovers(const settings::Settings& settings);

} // namespace vorma::app::exports
