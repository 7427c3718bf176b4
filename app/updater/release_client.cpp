/*
 * Turns an updater setup into a verified installer in memory. Updater::create validates the setup
 * and freezes it behind a shared pointer; check fetches and parses the manifest, compares versions
 * and, for a newer release, fills a handle that shares this setup. download_update then uses the
 * handle's transport and passes the body through verify_update before returning it. Failures
 * travel back as Result errors, while "nothing newer" is a success holding an empty optional.
 */
#include "app/updater/release_client.h"

#include <algorithm>
#include <optional>

#include "app/updater/manifest.h"
#include "app/updater/minisign.h"
#include "vorma-core/json.h"
#include "vorma-core/log.h"
#include "vorma-core/strict_json.h"

namespace vorma::app::updater {

namespace {

constexpr std::string_view kTarget = "vorma_app::updater::release";

bool success(long status) { return status >= 200 && status <= 299; }

// A code without a known reason phrase gives the bare number; 404 gives "404 Not Found".
std::string status_text(long status) {
  const std::string_view reason = http::reason_phrase(status);
  return reason.empty() ? std::to_string(status) : fmt::format("{} {}", status, reason);
}

// The `version:` field of a trusted comment ("timestamp:…\tfile:…\tversion:…"),
// none when the comment does not carry one.
std::optional<std::string_view> trusted_version(std::string_view comment) {
  constexpr std::string_view kSeparators = " \t";
  constexpr std::string_view kField = "version:";
  std::size_t at = 0;
  while (at < comment.size()) {
    // For "a version:1" the first field ends at 1 and the next starts at 2. No separator follows,
    // so the end is capped at the size, 11, and the field yields "1". Without the cap, npos + 1
    // would wrap to 0 and the scan would start over forever.
    const std::size_t end = std::min(comment.find_first_of(kSeparators, at), comment.size());
    const std::string_view field = comment.substr(at, end - at);
    if (field.starts_with(kField)) return field.substr(kField.size());
    at = end + 1;
  }
  return std::nullopt;
}

} // namespace

Result<Updater> Updater::create(UpdaterSetup setup) {
  // The scheme is tested on the endpoint as configured, with its placeholders still in place,
  // because expansion happens in check.
  const auto url = http::url_scheme_and_host(setup.endpoint);
  if (!url || url->scheme != "https") return fail("{}", kInsecureEndpoint);
  if (setup.public_key.empty()) return fail("no updater public key is configured in this build");
  if (!setup.transport) return fail("no transport for the updater");
  return Updater(std::make_shared<const UpdaterSetup>(std::move(setup)));
}

Result<std::optional<UpdateHandle>> Updater::check() const {
  const UpdaterSetup& setup = *setup_;
  const std::string url =
      expand_endpoint(setup.endpoint, setup.current_version, setup.packaging_kind);
  log::debug(kTarget, "checking for updates {}", url);
  auto answer = setup.transport->get(url, "application/json");
  if (!answer) {
    log::error(kTarget, "failed to check for updates: {}", answer.error().message);
    return std::unexpected(answer.error());
  }
  // This must come before the general status test: 204 also counts as success there, and its empty
  // body would then be parsed as JSON.
  if (answer->status == 204) {
    log::debug(kTarget, "update endpoint returned 204 No Content");
    return std::optional<UpdateHandle>();
  }
  if (!success(answer->status)) {
    log::error(kTarget, "update endpoint did not respond with a successful status code");
    return fail("Could not fetch a valid release JSON from the remote");
  }

  VORMA_ASSIGN_OR_RETURN(const Json json, parse_strict_json(answer->body));
  log::debug(kTarget, "update response: {}", json.dump());
  auto manifest = update_manifest_from_json(json);
  if (!manifest) {
    log::error(kTarget, "failed to deserialize update response: {}", manifest.error().message);
    return std::unexpected(manifest.error());
  }
  log::debug(kTarget, "parsed release response {}", manifest_debug_text(*manifest));

  VORMA_ASSIGN_OR_RETURN(const SemVer running, parse_semver(setup.current_version));
  // Equal and older versions end here, before a platform entry is looked up, so a manifest that
  // offers nothing newer is no error even if it lacks this platform.
  if (!(manifest->version > running)) return std::optional<UpdateHandle>();

  VORMA_ASSIGN_OR_RETURN(auto entry,
                         select_platform_entry(*manifest, setup.packaging_kind, kTarget));
  return std::optional<UpdateHandle>(UpdateHandle{
      .version = manifest->version.text(),
      .current_version = setup.current_version,
      .download_url = std::move(entry.url),
      .signature = std::move(entry.signature),
      .notes = manifest->notes,
      .pub_date = manifest->pub_date,
      .raw_manifest = answer->body,
      .setup = setup_,
  });
}

Result<std::string> download_update(const UpdateHandle& update) {
  // An address that cannot be parsed gets the same warning as one with another scheme. The
  // download continues either way, and the signature check below decides whether the bytes are
  // accepted.
  if (const auto url = http::url_scheme_and_host(update.download_url);
      !url || url->scheme != "https")
    log::warn(kTarget, "the update download URL {} does not use the `https` protocol",
              update.download_url);
  VORMA_ASSIGN_OR_RETURN(
      auto answer, update.setup->transport->get(update.download_url, "application/octet-stream"));
  if (!success(answer.status))
    return fail("Download request failed with status: {}", status_text(answer.status));
  VORMA_TRY(verify_update(update, answer.body));
  // The body is a member of a local object, so a plain return would copy the whole installer; the
  // move avoids that.
  return std::move(answer.body);
}

Status verify_update(const UpdateHandle& update, std::string_view bytes) {
  // The comment is returned only once both signatures hold, so the version read from it below is
  // signed text. It stays in a local variable because signed_version points into it.
  VORMA_ASSIGN_OR_RETURN(const std::string comment,
                         verify_minisign(update.setup->public_key, update.signature, bytes));
  // An older installer carries a valid signature too, and minisign signs
  // without a version unless told: only a signature that names the announced
  // version keeps a manifest from offering an older release as a newer one.
  const auto signed_version = trusted_version(comment);
  const auto announced = parse_semver(update.version);
  // Versions are compared after parsing, not as text. A missing field, an empty one or a word such
  // as "latest" names no version and is refused like a wrong number.
  const auto named_announced = [&] {
    if (!signed_version || !announced) return false;
    const auto named = parse_semver(*signed_version);
    return named && *named == *announced;
  };
  if (!named_announced()) return fail("The signature does not name version {}", update.version);
  return {};
}

} // namespace vorma::app::updater
