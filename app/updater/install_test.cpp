/*
 * Runs `install_staged_update` over a real slot, a real temporary folder and a signer made for the
 * test, while the launch and the end of the process are replaced by recorders. Each fixture test
 * stores a record or leaves the slot empty, makes the call, then compares the outcome, the log,
 * the order of side effects in `calls` and what is left in the slot. The last two tests leave the
 * slot out: one feeds byte prefixes to the format check, the other starts a real script through
 * the detached launcher.
 */
#include "app/updater/install.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "app/updater/testing/signing.h"
#include "platform/process/testing/process_probe.h"
#include "vorma-core/testing/log_capture.h"
#include "vorma-core/testing/temp_dir.h"

namespace vorma::app::updater {
namespace {

namespace fs = std::filesystem;
using testing::TestSigner;
using Calls = std::vector<std::string>;

// The literal is split because a hex escape takes every hex digit that follows, and the E of ELF
// is one. The whole is 1 + 19 = 20 bytes, the size the log test expects.
const std::string kInstaller = "\x7f"
                               "ELF the new release";

// Answers 0 when the path can't be read, which never equals the expected 0700, so a missing file
// fails the test. The mask drops the file type but keeps the setuid, setgid and sticky bits, so a
// stray one would show as well.
unsigned mode_of(const fs::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return 0;
  return info.st_mode & 07777;
}

// The hook and both deps callbacks capture `this` and write into these members, so they are valid
// only while the fixture lives. GoogleTest builds a new fixture for each test, so nothing recorded
// carries over from one test to the next.
class InstallTest : public ::testing::Test {
protected:
  // A record for 1.19.0 whose signature covers `signed_bytes`, holding `bytes`.
  StagedUpdate staged(std::optional<std::string> bytes,
                      const std::string& signed_bytes = kInstaller) {
    auto setup = std::make_shared<UpdaterSetup>();
    setup->public_key = signer.public_key();
    setup->args = {"--start-hidden", "a b"};
    setup->on_before_exit = [this] { calls.push_back("before exit"); };
    // The signature is made over `signed_bytes` while the record holds `bytes`; passing two
    // different strings gives a record whose check must fail.
    UpdateHandle update{.version = "1.19.0",
                        .current_version = "1.18.0",
                        .download_url = "https://r/i",
                        .signature = signer.sign_release(signed_bytes, "1.19.0"),
                        .notes = std::nullopt,
                        .pub_date = std::nullopt,
                        .raw_manifest = "{}",
                        .setup = setup};
    return {std::move(update), "1.19.0", std::move(bytes)};
  }
  // The launcher looks at the file during the call, so modes and contents are those the installer
  // would find at its start. `end_process` returns here, unlike the real one, which is what lets a
  // test see `Installed`.
  InstallDeps deps() {
    return {.temp_root = temp.path(),
            .launch = [this](const InstallerLaunch& launch) -> Status {
              calls.push_back("launch");
              launched.push_back(launch);
              file_modes.push_back(mode_of(launch.file));
              folder_modes.push_back(mode_of(launch.file.parent_path()));
              contents.push_back(vorma::testing::read_file(launch.file));
              // Refusal comes after the recording, so a failed launch still leaves "launch" in
              // `calls`.
              if (launch_error) return fail("{}", *launch_error);
              return {};
            },
            .end_process = [this](int code) { calls.push_back(fmt::format("end {}", code)); }};
  }

  TestSigner signer;
  StagedUpdateSlot slot;
  vorma::testing::TempFolder temp{"vorma-install"};
  Calls calls;
  std::vector<InstallerLaunch> launched;
  std::vector<unsigned> file_modes, folder_modes;
  std::vector<std::string> contents;
  std::optional<std::string> launch_error;
};

TEST_F(InstallTest, WithNothingStagedThereIsNothingToInstall) {
  vorma::testing::LogCapture logs;
  EXPECT_EQ(install_staged_update(slot, false, deps()).kind, InstallOutcome::Kind::NoUpdate);
  EXPECT_TRUE(logs.contains("[UPDATER] install_staged_update called (allow_elevation=false)"));
  EXPECT_TRUE(logs.contains("[UPDATER] No staged update — nothing to install"));
  EXPECT_TRUE(calls.empty());
}

// A record without bytes is not an installer but still announces a version, so the install must
// leave it in the slot with its version intact and must not run the exit hook.
TEST_F(InstallTest, AnUpdateStagedWithoutBytesStaysStaged) {
  slot.store(staged(std::nullopt));
  vorma::testing::LogCapture logs;
  EXPECT_EQ(install_staged_update(slot, true, deps()).kind, InstallOutcome::Kind::NoUpdate);
  EXPECT_TRUE(logs.contains(
      "[UPDATER] Staged update v1.19.0 has no bytes (auto-download off) — skipping install"));
  ASSERT_TRUE(slot.copy());
  EXPECT_EQ(slot.copy()->version, "1.19.0");
  EXPECT_TRUE(calls.empty());
}

TEST_F(InstallTest, StartsTheVerifiedInstallerFromAPrivateFolderThenEndsTheProcess) {
  slot.store(staged(kInstaller));
  vorma::testing::LogCapture logs;
  const InstallOutcome outcome = install_staged_update(slot, false, deps());

  EXPECT_EQ(outcome.kind, InstallOutcome::Kind::Installed);
  // The order matters: the hook gets its turn while the process is still whole, and the process
  // ends only after the launch has succeeded.
  EXPECT_EQ(calls, (Calls{"before exit", "launch", "end 0"}));
  ASSERT_EQ(launched.size(), 1u);
  const fs::path file = launched[0].file;
  EXPECT_EQ(file.filename(), "vorma-1.19.0-installer");
  // Two steps up from the file is the temporary root, so the private folder lies directly beneath
  // it. Its random ending is unknown, hence the prefix comparison on the next line.
  EXPECT_EQ(file.parent_path().parent_path(), temp.path());
  EXPECT_TRUE(file.parent_path().filename().string().starts_with("vorma-1.19.0-updater-"));
  EXPECT_EQ(file_modes[0], 0700u);
  EXPECT_EQ(folder_modes[0], 0700u);
  EXPECT_EQ(contents[0], kInstaller);
  // The program's own arguments pass unchanged, one element each.
  EXPECT_EQ(launched[0].args, (std::vector<std::string>{"--passive", "--update", "--relaunch", "--",
                                                        "--start-hidden", "a b"}));
  EXPECT_FALSE(slot.copy());
  EXPECT_TRUE(logs.contains("[UPDATER] Staged update found: v1.19.0 (20 bytes)"));
  EXPECT_TRUE(logs.contains("running on_before_exit hook"));
  // The logged text joins the arguments with spaces, so "a b" looks like two of them; only the
  // vector comparison above proves that it stayed one.
  EXPECT_TRUE(
      logs.contains("Executing updater " + file.string() +
                    " with parameters: --passive --update --relaunch -- --start-hidden a b"));
}

TEST_F(InstallTest, AFailureLeavesTheSlotEmptyAndTheProcessRunning) {
  // Defaults in this table: an empty `temp_root` keeps the fixture's folder, and an empty `error`
  // leaves the text unchecked because it comes from the file system. The "MZ" row is signed over
  // its own bytes, so it passes the signature check and reaches the format check. Only the refused
  // launch has calls, which shows that the hook waits until the file is written.
  const struct {
    const char* name;
    std::string bytes;
    std::string signed_bytes;
    std::optional<std::string> launch_error;
    fs::path temp_root;
    std::string error;
    Calls calls;
  } cases[] = {
      {"bytes that no longer verify",
       kInstaller + "!",
       kInstaller,
       {},
       {},
       "The signature verification failed",
       {}},
      {"no program",
       "MZ windows installer",
       "MZ windows installer",
       {},
       {},
       "invalid updater binary format",
       {}},
      {"no folder to write to", kInstaller, kInstaller, {}, "/nonexistent/vorma-test", "", {}},
      {"a refused launch",
       kInstaller,
       kInstaller,
       "Failed to start vorma-1.19.0-installer: permission denied",
       {},
       "Failed to start vorma-1.19.0-installer: permission denied",
       {"before exit", "launch"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one fixture, so the record of calls is cleared and the slot filled again
    // each time; the failure before has emptied it.
    calls.clear();
    launch_error = c.launch_error;
    slot.store(staged(c.bytes, c.signed_bytes));
    InstallDeps d = deps();
    if (!c.temp_root.empty()) d.temp_root = c.temp_root;
    vorma::testing::LogCapture logs;

    const InstallOutcome outcome = install_staged_update(slot, true, d);

    EXPECT_EQ(outcome.kind, InstallOutcome::Kind::Failed);
    EXPECT_EQ(outcome.version, "1.19.0");
    if (!c.error.empty()) {
      EXPECT_EQ(outcome.error, c.error);
    }
    EXPECT_TRUE(logs.contains("[UPDATER] Failed to install update v1.19.0: " + outcome.error));
    EXPECT_EQ(calls, c.calls);
    EXPECT_FALSE(slot.copy());
  }
}

TEST(InstallerFormat, RecognisesProgramsThisPlatformRuns) {
  EXPECT_TRUE(recognise_installer("\x7f"
                                  "ELF\x02\x01"));
  EXPECT_TRUE(recognise_installer("#!/bin/sh\nexec true\n"));
  // These are near misses and other formats: "ELF" lacks its leading 0x7f byte, and "#" is one
  // character short of "#!".
  for (const char* bytes : {"", "MZ\x90", "PK\x03\x04", "\xd0\xcf\x11\xe0", "ELF", "#"})
    EXPECT_FALSE(recognise_installer(bytes)) << bytes;
}

// The real launcher: the installer runs on its own, with its argument vector.
TEST(DetachedInstallerLauncher, RunsTheInstallerWithItsArguments) {
  vorma::testing::TempFolder temp("vorma-launch");
  const fs::path out = temp.path() / "args.txt";
  // The script writes to a ".part" file and renames it at the end. A rename within one folder is
  // atomic, so once `out` exists it is complete and the wait below can't read half a file.
  const std::string script = "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" +
                             out.string() +
                             ".part'\n"
                             "mv '" +
                             out.string() + ".part' '" + out.string() + "'\n";
  auto file = write_installer(temp.path(), "1.19.0", script);
  ASSERT_TRUE(file) << file.error().message;

  ASSERT_TRUE(detached_installer_launcher()({*file, installer_arguments({"x y", "$HOME"})}));
  // The launcher reports success without waiting for the script to finish, so the result has to be
  // polled for.
  ASSERT_TRUE(process::testing::eventually([&] { return fs::exists(out); }));
  // "x y" stays on one line and "$HOME" is not expanded, which shows that no shell has parsed the
  // arguments on the way.
  EXPECT_EQ(vorma::testing::read_file(out), "--passive\n--update\n--relaunch\n--\nx y\n$HOME\n");
}

} // namespace
} // namespace vorma::app::updater
