/*
 * Reads the release server's JSON into an `UpdateManifest`, picks the entry for this build and
 * fills in the endpoint's variables. Parsing settles which of two shapes the manifest has, a
 * `platforms` map or one top-level `url` with `signature`, and the selection relies on that
 * without checking again. Errors are returned as values that name the field or platform keys at
 * fault.
 */
#include "app/updater/manifest.h"

#include <fmt/format.h>

#include "app/calendar/html_text.h"
#include "app/http/http_client.h"
#include "vorma-core/json.h"
#include "vorma-core/log.h"

namespace vorma::app::updater {

namespace {

// A string member; absent when the key is missing or null.
Result<std::optional<std::string>> optional_string(const Json& object, std::string_view key) {
  const auto it = object.find(key);
  // An empty string is not absent: it passes as a value and is left to the caller's own checks.
  if (it == object.end() || it->is_null()) return std::optional<std::string>();
  if (!it->is_string()) return fail("invalid type for `{}`: expected a string", key);
  return std::optional<std::string>(it->get<std::string>());
}

// Needs both a scheme and a host, so "/i" is refused; a good address comes back unchanged.
Result<std::string> absolute_url(std::string text, std::string_view key) {
  if (!http::url_scheme_and_host(text))
    return fail("invalid value for `{}`: not an absolute URL", key);
  return text;
}

// Types are checked before presence, and presence before the form of the address, so the first
// fault in that order is the one reported.
Result<ManifestPlatformEntry> platform_entry_from_json(const std::string& platform,
                                                       const Json& json) {
  if (!json.is_object())
    return fail("invalid type for platform `{}`: expected an object", platform);
  VORMA_ASSIGN_OR_RETURN(auto url, optional_string(json, "url"));
  VORMA_ASSIGN_OR_RETURN(auto signature, optional_string(json, "signature"));
  if (!url) return fail("missing field `url` for platform `{}`", platform);
  if (!signature) return fail("missing field `signature` for platform `{}`", platform);
  VORMA_ASSIGN_OR_RETURN(auto address, absolute_url(std::move(*url), "url"));
  return ManifestPlatformEntry{std::move(address), std::move(*signature)};
}

// `name` is read only when `version` is missing or null. A `version` of the wrong type is an error
// even if `name` is good.
Result<SemVer> version_from_json(const Json& json) {
  VORMA_ASSIGN_OR_RETURN(auto version, optional_string(json, "version"));
  if (!version) {
    VORMA_ASSIGN_OR_RETURN(version, optional_string(json, "name"));
  }
  if (!version) return fail("missing field `version`");
  std::string_view text = *version;
  // Strips every leading "v", so "vv1.19.0" reads as 1.19.0. `text` is a view into `version`,
  // which must stay alive until the parse is done.
  while (text.starts_with('v'))
    text.remove_prefix(1);
  auto parsed = parse_semver(text);
  if (!parsed) return fail("invalid value for `version`: {}", parsed.error().message);
  return std::move(*parsed);
}

// The search goes on behind the inserted text, so a value that contains `what` is not replaced
// again and the loop ends. `what` must not be empty, since an empty one would match forever.
void replace_all(std::string& text, std::string_view what, std::string_view with) {
  for (std::size_t at = text.find(what); at != std::string::npos;
       at = text.find(what, at + with.size()))
    text.replace(at, what.size(), with);
}

// A present value is quoted and escaped as JSON, so the text "None" can be told from an absent
// value.
std::string optional_text(const std::optional<std::string>& value) {
  return value ? Json(*value).dump() : "None";
}

} // namespace

Result<UpdateManifest> update_manifest_from_json(const Json& json) {
  if (!json.is_object()) return fail("invalid type: expected an object");
  UpdateManifest manifest;
  VORMA_ASSIGN_OR_RETURN(manifest.version, version_from_json(json));
  VORMA_ASSIGN_OR_RETURN(manifest.notes, optional_string(json, "notes"));
  VORMA_ASSIGN_OR_RETURN(manifest.pub_date, optional_string(json, "pub_date"));
  // The date is parsed only to validate it; the manifest keeps the text as it came.
  if (manifest.pub_date && !calendar::rfc3339_seconds(*manifest.pub_date))
    return fail("invalid value for `pub_date`: {} is not an RFC 3339 date-time",
                Json(*manifest.pub_date).dump());

  // A null `platforms` counts as absent and falls through to the top-level fields. With an object
  // the function returns early, so a top-level `url` or `signature` is neither read nor checked.
  if (const auto it = json.find("platforms"); it != json.end() && !it->is_null()) {
    if (!it->is_object()) return fail("invalid type for `platforms`: expected an object");
    std::map<std::string, ManifestPlatformEntry> platforms;
    for (const auto& [key, value] : it->items()) {
      // One bad entry refuses the whole manifest, even when it belongs to another platform.
      VORMA_ASSIGN_OR_RETURN(auto entry, platform_entry_from_json(key, value));
      platforms.emplace(key, std::move(entry));
    }
    manifest.platforms = std::move(platforms);
    return manifest;
  }

  // Both fields are required here because `select_platform_entry` dereferences them whenever
  // `platforms` is absent.
  VORMA_ASSIGN_OR_RETURN(auto url, optional_string(json, "url"));
  if (!url) return fail("the `url` field was not set on the updater response");
  VORMA_ASSIGN_OR_RETURN(manifest.url, absolute_url(std::move(*url), "url"));
  VORMA_ASSIGN_OR_RETURN(manifest.signature, optional_string(json, "signature"));
  if (!manifest.signature) return fail("the `signature` field was not set on the updater response");
  return manifest;
}

// Signatures are left out of the text. Platforms appear in key order, since they come from a
// sorted map.
std::string manifest_debug_text(const UpdateManifest& manifest) {
  std::string platforms = "None";
  if (manifest.platforms) {
    std::vector<std::string> entries;
    for (const auto& [key, entry] : *manifest.platforms)
      entries.push_back(fmt::format("{}: {{ url: {} }}", Json(key).dump(), Json(entry.url).dump()));
    platforms = fmt::format("{{{}}}", fmt::join(entries, ", "));
  }
  return fmt::format("UpdateManifest {{ version: {}, notes: {}, pub_date: {}, url: {}, "
                     "platforms: {} }}",
                     manifest.version.text(), optional_text(manifest.notes),
                     optional_text(manifest.pub_date), optional_text(manifest.url), platforms);
}

// The more specific key comes first: on x86_64, "deb" gives "linux-x86_64-deb" and then
// "linux-x86_64". An empty or "unknown" kind gives the base key alone.
std::vector<std::string> platform_keys(std::string_view packaging_kind) {
  const std::string base = fmt::format("{}-{}", kUpdateTarget, kUpdateArch);
  if (packaging_kind.empty() || packaging_kind == "unknown") return {base};
  return {fmt::format("{}-{}", base, packaging_kind), base};
}

Result<ManifestPlatformEntry> select_platform_entry(const UpdateManifest& manifest,
                                                    std::string_view packaging_kind,
                                                    std::string_view target) {
  const std::vector<std::string> keys = platform_keys(packaging_kind);
  for (const std::string& key : keys) {
    log::debug(target, "Searching for updater target '{}' in release data", key);
    // Tested after the log line, so a manifest without platforms still logs its first key, and
    // just that one, before the top-level pair is returned.
    if (!manifest.platforms) return ManifestPlatformEntry{*manifest.url, *manifest.signature};
    if (const auto it = manifest.platforms->find(key); it != manifest.platforms->end())
      return it->second;
  }
  if (keys.size() == 1)
    return fail("the platform `{}` was not found in the response `platforms` object", keys[0]);
  return fail("none of the platforms `{}` were found in the response `platforms` object",
              fmt::join(keys, "`, `"));
}

std::string expand_endpoint(std::string_view endpoint, std::string_view current_version,
                            std::string_view packaging_kind) {
  std::string url(endpoint);
  const std::pair<std::string_view, std::string_view> variables[] = {
      {"current_version", current_version},
      {"target", kUpdateTarget},
      {"arch", kUpdateArch},
      {"bundle_type", packaging_kind},
  };
  // Fills in the percent-encoded spelling, with upper-case hex digits only: "%7b%7b" would stay as
  // it is. Values go in unencoded.
  for (const auto& [name, value] : variables)
    replace_all(url, fmt::format("%7B%7B{}%7D%7D", name), value);
  // In a format string a doubled brace stands for one, so five opening braces make two literal
  // ones and the start of the placeholder: "target" becomes "{{target}}". This pass also sees the
  // text put in by the first.
  for (const auto& [name, value] : variables)
    replace_all(url, fmt::format("{{{{{}}}}}", name), value);
  return url;
}

} // namespace vorma::app::updater
