/*
 * Runs the release client through its whole path, from setup and manifest check to download and
 * signature check. Most tests script a FakeTransport with an answer per URL, while one uses the
 * HTTP transport against a local TLS server. The fixture's signer supplies both the configured
 * public key and the manifest signatures, so they match unless a test swaps one. A URL's answer
 * has to be scripted before the call that fetches it.
 */
#include "app/updater/release_client.h"

#include <gtest/gtest.h>

#include "app/http/testing/local_tls_server.h"
#include "app/updater/testing/fake_transport.h"
#include "app/updater/testing/signing.h"
#include "vorma-core/testing/log_capture.h"
#include "vorma-core/testing/temp_dir.h"

namespace vorma::app::updater {
namespace {

using testing::FakeTransport;
using testing::TestSigner;

// The placeholder stands in the path and becomes "linux" when check expands it, which gives the
// manifest address below. The fake answers are registered under that expanded address.
constexpr std::string_view kEndpoint = "https://releases.example/{{target}}/latest.json";
constexpr std::string_view kManifestUrl = "https://releases.example/linux/latest.json";
constexpr std::string_view kInstallerUrl = "https://releases.example/vorma-1.19.0";
// A std::string, unlike the views above, since tests append to it and pass it as a response body.
// The literal is split so that the E is not read as another digit of the hex escape.
const std::string kInstaller = "\x7f"
                               "ELF the new release";

class ReleaseClientTest : public ::testing::Test {
protected:
  // The setup shares the fixture's transport object, so answers scripted after an Updater was
  // created still reach it.
  UpdaterSetup setup(std::string endpoint = std::string(kEndpoint)) const {
    return {.endpoint = std::move(endpoint),
            .public_key = signer.public_key(),
            .packaging_kind = "unknown",
            .current_version = "1.18.0",
            .args = {},
            .on_before_exit = nullptr,
            .transport = server};
  }
  // Doubled braces are literal ones for fmt, so the six at the end close the platform entry, the
  // platforms object and the manifest. The line break falls between JSON tokens and is harmless.
  // The signature covers kInstaller and is made for the same version that the manifest announces.
  std::string manifest(std::string_view version, std::string_view url = kInstallerUrl) const {
    return fmt::format(R"({{"version":"{}","notes":"Faster","platforms":{{"linux-x86_64":
        {{"url":"{}","signature":"{}"}}}}}})",
                       version, url, signer.sign_release(kInstaller, version));
  }
  // Builds a new Updater on each call and goes through create, so the tests also pass its
  // validation.
  Result<std::optional<UpdateHandle>> check() const {
    auto updater = Updater::create(setup());
    EXPECT_TRUE(updater);
    return updater->check();
  }
  // The handle of a check that finds 1.19.0.
  UpdateHandle found() {
    // Leaves this answer registered for the manifest address, so a test that needs another
    // manifest has to script it afterwards.
    server->answer(std::string(kManifestUrl), 200, manifest("1.19.0"));
    auto update = check();
    EXPECT_TRUE(update && *update);
    return **update;
  }

  TestSigner signer;
  // Kept under its concrete type so that tests can script answers and read the recorded calls; the
  // setup sees it only as a const UpdateTransport.
  std::shared_ptr<FakeTransport> server = std::make_shared<FakeTransport>();
};

TEST_F(ReleaseClientTest, RefusesAnEndpointThatIsNotHttpsAndASetupWithoutKey) {
  // The first two have a scheme other than https, and the last has no scheme at all; all three
  // must give the same message.
  for (const char* endpoint : {"http://releases.example/latest.json", "ftp://r/x", "latest.json"}) {
    auto updater = Updater::create(setup(endpoint));
    ASSERT_FALSE(updater) << endpoint;
    EXPECT_EQ(updater.error().message,
              "The configured updater endpoint must use a secure protocol like `https`.");
  }
  // Starts from a setup that is otherwise valid, so the missing key is the only reason left for
  // the refusal.
  auto keyless = setup();
  keyless.public_key.clear();
  EXPECT_FALSE(Updater::create(keyless));
}

TEST_F(ReleaseClientTest, OffersOnlyAVersionGreaterThanTheRunningOne) {
  const struct {
    const char* version;
    // The running version is 1.18.0. A pre-release of a later version is still greater, so
    // 1.19.0-beta.1 is offered, while 1.18.0-rc.1 ranks below the release it precedes. Build
    // metadata makes 1.18.0+build.3 count as greater here.
    bool offered;
  } cases[] = {{"1.19.0", true},  {"v1.19.0", true},       {"1.19.0-beta.1", true},
               {"1.18.1", true},  {"1.18.0", false},       {"1.18.0-rc.1", false},
               {"1.17.9", false}, {"1.18.0+build.3", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.version);
    server->answer(std::string(kManifestUrl), 200, manifest(c.version));
    auto update = check();
    ASSERT_TRUE(update) << update.error().message;
    EXPECT_EQ(update->has_value(), c.offered);
  }
  auto update = found();
  EXPECT_EQ(update.version, "1.19.0");
  EXPECT_EQ(update.current_version, "1.18.0");
  EXPECT_EQ(update.download_url, kInstallerUrl);
  EXPECT_EQ(update.notes, "Faster");
  // The manifest is built a second time for this comparison, which works only because signing the
  // same bytes for the same version gives the same text again.
  EXPECT_EQ(update.raw_manifest, manifest("1.19.0"));
  ASSERT_FALSE(server->calls().empty());
  EXPECT_EQ(server->calls().back().url, kManifestUrl);
  EXPECT_EQ(server->calls().back().accept, "application/json");
}

TEST_F(ReleaseClientTest, AnswersNoUpdateOn204AndFailsOnOtherStatusesAndBadBodies) {
  server->answer(std::string(kManifestUrl), 204, "");
  auto none = check();
  // Two levels are tested: the call succeeded, and the optional inside it is empty.
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);

  // An empty error or logged text means that the case does not pin it; the call must still fail.
  // The HTML body is such a case, since its message comes from the JSON parser. The last manifest
  // is well formed but lists only another platform.
  const struct {
    long status;
    std::string body;
    std::string error;
    std::string logged;
  } cases[] = {
      {404, "", "Could not fetch a valid release JSON from the remote",
       "update endpoint did not respond with a successful status code"},
      {200, "<html>", "", ""},
      {200, R"({"version":"1.19.0"})", "the `url` field was not set on the updater response",
       "failed to deserialize update response: the `url` field was not set on the updater "
       "response"},
      {200, R"({"version":"1.19.0","platforms":{"windows-x86_64":{"url":"https://r/w",
          "signature":"s"}}})",
       "the platform `linux-x86_64` was not found in the response `platforms` object", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    server->answer(std::string(kManifestUrl), c.status, c.body);
    // A new capture for each case, so a line logged by an earlier case cannot satisfy this one.
    vorma::testing::LogCapture logs;
    auto update = check();
    ASSERT_FALSE(update);
    if (!c.error.empty()) {
      EXPECT_EQ(update.error().message, c.error);
    }
    if (!c.logged.empty()) {
      EXPECT_TRUE(logs.contains(c.logged));
    }
  }

  // A transport failure has no status at all. Its message must reach the caller unchanged, while
  // the log line puts its own text in front.
  server->fail_with(std::string(kManifestUrl), "Could not resolve host: releases.example");
  vorma::testing::LogCapture logs;
  auto update = check();
  ASSERT_FALSE(update);
  EXPECT_EQ(update.error().message, "Could not resolve host: releases.example");
  EXPECT_TRUE(logs.contains("failed to check for updates: Could not resolve host"));
}

TEST_F(ReleaseClientTest, DownloadsAndVerifiesTheInstaller) {
  const UpdateHandle update = found();
  server->answer(std::string(kInstallerUrl), 200, kInstaller);
  auto bytes = download_update(update);
  ASSERT_TRUE(bytes) << bytes.error().message;
  EXPECT_EQ(*bytes, kInstaller);
  EXPECT_EQ(server->calls().back().accept, "application/octet-stream");
  // download_update has already verified these bytes. The separate call shows that a caller who
  // kept them can check them again with the same handle.
  EXPECT_TRUE(verify_update(update, *bytes));
}

TEST_F(ReleaseClientTest, ADownloadThatFailsOrDoesNotVerifyIsAnError) {
  const UpdateHandle update = found();
  // The first two fail on the status before any signature is looked at. The third arrives with
  // status 200, so only the signature can tell that bytes were appended.
  const struct {
    long status;
    std::string body;
    std::string error;
  } cases[] = {
      {500, "", "Download request failed with status: 500 Internal Server Error"},
      {404, "", "Download request failed with status: 404 Not Found"},
      {200, kInstaller + "tampered", "The signature verification failed"},
  };
  for (const auto& c : cases) {
    server->answer(std::string(kInstallerUrl), c.status, c.body);
    auto bytes = download_update(update);
    ASSERT_FALSE(bytes);
    EXPECT_EQ(bytes.error().message, c.error);
  }

  // Signed by a key other than the build's.
  TestSigner other;
  // Only the signature in the copied handle changes. It covers the right installer and is made for
  // the right version, so the key is the one thing that can be refused.
  UpdateHandle foreign = update;
  foreign.signature = other.sign_release(kInstaller, update.version);
  server->answer(std::string(kInstallerUrl), 200, kInstaller);
  auto bytes = download_update(foreign);
  ASSERT_FALSE(bytes);
  EXPECT_EQ(bytes.error().message,
            "The signature was created with a different key than the one provided");
}

TEST_F(ReleaseClientTest, ASignatureMustNameTheAnnouncedVersion) {
  // An old installer, validly signed, offered under a newer manifest.
  const struct {
    // The first two comments differ in their separator, tab or space, and both are accepted. The
    // others lack the field, name 1.0.0 or 99.0.1, leave the value empty or hold a word that is no
    // version; each must fail although its signature is valid.
    std::string_view trusted_comment;
    std::string error;
  } cases[] = {
      {"timestamp:1700000000\tfile:vorma-99.0.0\tversion:99.0.0", ""},
      {"timestamp:1700000000 version:99.0.0", ""},
      {"timestamp:1700000000\tfile:vorma", "The signature does not name version 99.0.0"},
      {"timestamp:1700000000", "The signature does not name version 99.0.0"},
      {"timestamp:1600000000\tfile:vorma-1.0.0\tversion:1.0.0",
       "The signature does not name version 99.0.0"},
      {"version:99.0.1", "The signature does not name version 99.0.0"},
      {"version:", "The signature does not name version 99.0.0"},
      {"version:latest", "The signature does not name version 99.0.0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.trusted_comment));
    const std::string signature =
        testing::base64(signer.signature_file(kInstaller, true, c.trusted_comment));
    server->answer(std::string(kManifestUrl), 200,
                   fmt::format(R"({{"version":"99.0.0","platforms":{{"linux-x86_64":
        {{"url":"{}","signature":"{}"}}}}}})",
                               kInstallerUrl, signature));
    auto update = check();
    // The update is found even in the cases that fail later, because check only copies the
    // signature into the handle.
    ASSERT_TRUE(update && *update);
    server->answer(std::string(kInstallerUrl), 200, kInstaller);
    auto bytes = download_update(**update);
    EXPECT_EQ(bytes ? "" : bytes.error().message, c.error);
    // Calling the verifier directly must give the same answer as the download, which shows that
    // the refusal comes from verify_update and not from the transfer.
    const Status again = verify_update(**update, kInstaller);
    EXPECT_EQ(again ? "" : again.error().message, c.error);
  }
}

TEST_F(ReleaseClientTest, AnHttpDownloadAddressIsFetchedAfterAWarning) {
  const std::string plain = "http://mirror.example/vorma-1.19.0";
  server->answer(std::string(kManifestUrl), 200, manifest("1.19.0", plain));
  auto update = check();
  ASSERT_TRUE(update && *update);
  server->answer(plain, 200, kInstaller);
  // Starts after the check, so the warning can only come from the download. The download itself
  // succeeds because the signature matches, whatever the scheme.
  vorma::testing::LogCapture logs;
  EXPECT_TRUE(download_update(**update));
  EXPECT_TRUE(logs.contains("the update download URL http://mirror.example/vorma-1.19.0 does not "
                            "use the `https` protocol"));
}

// The real client against a local release server over TLS.
TEST_F(ReleaseClientTest, TheHttpTransportFetchesManifestAndInstallerOverTls) {
  vorma::testing::TempFolder dir("vorma-updater-tls");
  http::testing::LocalTlsServer tls;
  auto options = update_client_options();
  // The local server's certificate is not one that a default CA store would know, so the client is
  // given this bundle before the transport is built.
  options.ca_file = tls.write_ca_bundle(dir.path() / "ca.pem");
  // The path already has "linux" in place of the placeholder, matching what check will request.
  // The manifest sends the client to /dl, which only redirects.
  tls.script("/linux/latest.json", {{.status = 200, .body = manifest("1.19.0", tls.url("/dl"))}});
  // Release hosts hand installers out through a redirect.
  tls.script("/dl", {{.status = 302, .headers = {"Location: /files/vorma-1.19.0"}}});
  tls.script("/files/vorma-1.19.0", {{.status = 200, .body = kInstaller}});

  // Replaces both the endpoint and the transport of the usual setup but keeps the signer's key, so
  // the signature is checked just as in the other tests.
  auto real = setup(tls.url("/{{target}}/latest.json"));
  real.transport = http_update_transport(options);
  auto updater = Updater::create(real);
  ASSERT_TRUE(updater);
  auto update = updater->check();
  ASSERT_TRUE(update && *update) << (update ? "no update" : update.error().message);
  auto bytes = download_update(**update);
  ASSERT_TRUE(bytes) << bytes.error().message;
  EXPECT_EQ(*bytes, kInstaller);

  const auto requests = tls.requests();
  // Three requests: the manifest, the redirecting /dl and the file it points to. Index 2 is
  // therefore the request after the redirect, and it must still carry the accept header of the
  // download.
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].header("accept"), "application/json");
  // The expected value is joined from adjacent literals, so VORMA_VERSION has to be a macro that
  // expands to a string literal.
  EXPECT_EQ(requests[0].header("user-agent"), "vorma-updater/" VORMA_VERSION);
  EXPECT_EQ(requests[2].header("accept"), "application/octet-stream");
}

} // namespace
} // namespace vorma::app::updater
