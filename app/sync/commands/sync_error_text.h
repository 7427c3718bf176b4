// What a sync command's page may read of a failure: the sentences written
// for the user pass as they are, "sync: not on" and "sync: already on" become
// theirs, a failure of the keyring that holds the device secret says so, and
// every other text is logged and shown as the generic sentence.
//
//   return fail(translate_sync_error(failure));   // "Something went wrong with sync. Try again."
#pragma once

#include <string>
#include <string_view>

namespace vorma::app::sync {

std::string translate_sync_error(std::string_view text);

} // namespace vorma::app::sync
