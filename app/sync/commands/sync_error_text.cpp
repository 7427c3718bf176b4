/*
 * Decides which text of a failure reaches the page by trying its rules in order: two fixed
 * internal texts, the list of user sentences, the keyring check and last the generic sentence.
 * Every sentence it can return is itself on the list, so translating a result again changes
 * nothing and logs nothing.
 */
#include "app/sync/commands/sync_error_text.h"

#include <algorithm>
#include <array>

#include "app/sync/engine/desktop_secret.h"
#include "vorma-core/log.h"

namespace vorma::app::sync {
namespace {

constexpr const char* kTarget = "vorma_app::sync";
constexpr std::string_view kGeneric = "Something went wrong with sync. Try again.";

// Compared byte for byte: a near miss is an internal text.
constexpr std::array<std::string_view, 20> kUserTexts = {
    "Sync is already on.",
    "Sync isn't on.",
    kGeneric,
    "Sync isn't available in this build.",
    "Sync isn't ready yet.",
    "That code didn't work. Check it and try again.",
    "That code has expired.",
    "This pairing has expired.",
    "Pairing was cancelled.",
    "Pairing didn't finish. Try again.",
    "Pairing is already in progress.",
    "There's nothing to confirm.",
    "This computer is already syncing.",
    "You can sync up to 16 devices. Remove one to add another.",
    "Sync stopped because your computers disagree about which ones belong. Start again from "
    "this computer to fix it.",
    "That meeting is still recording.",
    "Couldn't reach the sync server. Try again.",
    "You removed this computer from sync.",
    "Sync stopped on this computer.",
    kKeyringUnreachableText,
};

} // namespace

std::string translate_sync_error(std::string_view text) {
  if (text == "sync: not on") return "Sync isn't on.";
  if (text == "sync: already on") return "Sync is already on.";
  // The array's declared size must equal its number of entries: a spare slot would be an empty
  // view, and an empty failure text would match it and reach the page blank.
  if (std::find(kUserTexts.begin(), kUserTexts.end(), text) != kUserTexts.end())
    return std::string(text);
  // Logged ahead of the keyring check, so the underlying keyring error is recorded too.
  vorma::log::warn(kTarget, "sync: error_hidden err={}", text);
  // The one internal failure the user can mend: point at the keyring.
  if (is_keyring_failure(text)) return std::string(kKeyringUnreachableText);
  return std::string(kGeneric);
}

} // namespace vorma::app::sync
