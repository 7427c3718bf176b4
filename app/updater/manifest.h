// The release server's update manifest: the release's version, notes and date,
// and where the installer for each platform lies with its minisign signature;
// how the manifest's address is filled in for this program; and which entry of
// the manifest serves this program.
//
//   auto manifest = update_manifest_from_json(body);
//   auto entry = select_platform_entry(*manifest, "deb");  // tries "linux-x86_64-deb" first
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/settings/settings_json_fwd.h"
#include "app/updater/semver.h"
#include "vorma-core/error.h"

namespace vorma::app::updater {

// The platform name and processor this build sends where a manifest needs one.
inline constexpr std::string_view kUpdateTarget = "linux";
#if defined(__aarch64__)
inline constexpr std::string_view kUpdateArch = "aarch64";
#else
inline constexpr std::string_view kUpdateArch = "x86_64";
#endif

struct ManifestPlatformEntry {
  std::string url;       // absolute address of the installer
  std::string signature; // Base64 text of its minisign signature file
};

struct UpdateManifest {
  SemVer version; // leading "v"s removed
  std::optional<std::string> notes;
  std::optional<std::string> pub_date; // RFC 3339, as given
  // Keyed by platform ("linux-x86_64", "linux-x86_64-deb"); none without the key.
  std::optional<std::map<std::string, ManifestPlatformEntry>> platforms;
  // The one installer for every platform, used when `platforms` is absent.
  std::optional<std::string> url;
  std::optional<std::string> signature;
};

// Reads the manifest; keys it does not know are ignored and null reads as
// absent. `name` stands for a missing `version`. Without `platforms`, `url` and
// `signature` are required ("the `url` field was not set on the updater
// response", "the `signature` field was not set on the updater response").
Result<UpdateManifest> update_manifest_from_json(const Json& json);

// The manifest as the check logs it: the fields read, in a debug form.
std::string manifest_debug_text(const UpdateManifest& manifest);

// The keys tried for this program, in order: "linux-x86_64-" + kind when the
// packaging kind is known, then "linux-x86_64".
std::vector<std::string> platform_keys(std::string_view packaging_kind);

// The entry that serves this program: the first platform key present in
// `platforms`, or the top-level `url` and `signature` when there are no
// platforms. Each key tried is logged at debug under `target`; an error names
// the keys tried.
Result<ManifestPlatformEntry> select_platform_entry(const UpdateManifest& manifest,
                                                    std::string_view packaging_kind,
                                                    std::string_view target);

// The endpoint with its variables filled in, the percent-encoded forms first:
// "{{current_version}}", "{{target}}", "{{arch}}" and "{{bundle_type}}".
std::string expand_endpoint(std::string_view endpoint, std::string_view current_version,
                            std::string_view packaging_kind);

} // namespace vorma::app::updater
