// The exchange with the release server: an updater is set up once per check
// with the build's endpoint and key, asks for the manifest and answers whether
// a newer release serves this program; the installer of that release is then
// downloaded into memory and its minisign signature checked.
//
//   auto updater = Updater::create(setup);          // refuses an endpoint that is not https
//   auto update = updater->check();                 // none when nothing newer is offered
//   if (update && *update) auto bytes = download_update(**update);
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/updater/transport.h"
#include "vorma-core/error.h"

namespace vorma::app::updater {

// What an updater is set up with; the update handles it finds keep it.
struct UpdaterSetup {
  std::string endpoint;        // may hold "{{current_version}}" and the other variables
  std::string public_key;      // Base64 text of the minisign `.pub` file
  std::string packaging_kind;  // "unknown" when the build says nothing
  std::string current_version; // this build's version
  // The program's command-line arguments of this run, without the program
  // itself; the installer hands them to the program it starts again.
  std::vector<std::string> args;
  // Runs just before an installer is started.
  std::function<void()> on_before_exit;
  std::shared_ptr<const UpdateTransport> transport;
};

// One release newer than the running program, as a check found it.
struct UpdateHandle {
  std::string version;         // normal semantic-version text, no leading "v"
  std::string current_version; // the running version
  std::string download_url;
  std::string signature; // Base64 text of the installer's minisign signature file
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;
  std::string raw_manifest; // the manifest's JSON as received
  std::shared_ptr<const UpdaterSetup> setup;
};

inline constexpr std::string_view kInsecureEndpoint =
    "The configured updater endpoint must use a secure protocol like `https`.";

class Updater {
public:
  // Refuses an endpoint that is not an https URL (`kInsecureEndpoint`), a
  // setup without a public key and one without a transport.
  static Result<Updater> create(UpdaterSetup setup);

  // Asks for the manifest: none when the server answers 204 or offers no
  // version greater than the running one; else the release's handle. Errors
  // are the texts of the failed step ("Could not fetch a valid release JSON
  // from the remote" for a status outside 2xx).
  Result<std::optional<UpdateHandle>> check() const;

private:
  explicit Updater(std::shared_ptr<const UpdaterSetup> setup) : setup_(std::move(setup)) {}
  std::shared_ptr<const UpdaterSetup> setup_;
};

// The installer of `update`, whole, once its signature verified. A download
// address that is not https is fetched after a warning. Errors: the
// transport's, "Download request failed with status: " + code and reason,
// or the verifier's.
Result<std::string> download_update(const UpdateHandle& update);

// Checks `bytes` against the update's signature and the setup's key. A
// trusted comment with a `version:` field must name the update's version:
// "The signature does not name version {v}".
Status verify_update(const UpdateHandle& update, std::string_view bytes);

} // namespace vorma::app::updater
