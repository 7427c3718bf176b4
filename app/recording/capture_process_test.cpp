/*
 * Builds small process tables in a temp folder and checks which application id the identifier
 * derives for hand-made streams. FakeProc supplies the process side and stream() the sound
 * server's side; the pid joins the two. Entries have to be on disk before the identifier is
 * called, because it reads them during the call. File ownership is real, that of the user running
 * the tests, so the tests change the uid given to the identifier instead.
 */
#include "app/recording/capture_process.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "vorma-core/testing/temp_dir.h"

namespace vorma::app::recording {
namespace {

namespace fs = std::filesystem;
using vorma::testing::write_file;

constexpr pid_t kOwnPid = 100;

// A process table in a temp folder: each process gets an `exe` link (or, for
// a hidden one, only `comm` and `cmdline`), and optionally sandbox files.
class FakeProc {
public:
  struct Process {
    std::int64_t pid;
    std::string exe;                    // the link's target; empty: unreadable
    std::string comm;                   // written when set
    std::string cmdline;                // NUL-separated, written when set
    std::optional<std::string> flatpak; // root/.flatpak-info contents
    std::optional<std::string> cgroup;  // cgroup contents
  };

  void add(const Process& p) {
    const fs::path dir = root() / std::to_string(p.pid);
    // Makes `root` even for a process without an info file, since the test puts the pipe for pid
    // 207 there.
    fs::create_directories(dir / "root");
    // The target need not exist: the identifier reads the link's text and does not follow it.
    if (!p.exe.empty()) fs::create_symlink(p.exe, dir / "exe");
    if (!p.comm.empty()) write_file(dir / "comm", p.comm + "\n");
    if (!p.cmdline.empty()) write_file(dir / "cmdline", p.cmdline);
    if (p.flatpak) write_file(dir / "root" / ".flatpak-info", *p.flatpak);
    if (p.cgroup) write_file(dir / "cgroup", *p.cgroup);
  }
  fs::path root() const { return folder_.path(); }

private:
  vorma::testing::TempFolder folder_{"vorma-proc"};
};

audio::ClientStream stream(std::optional<std::int64_t> pid, std::string binary,
                           bool corked = false) {
  vorma::audio::ClientStream s;
  s.process_id = pid;
  s.binary = std::move(binary);
  s.corked = corked;
  return s;
}

// Both groups hold a `name`. The parser returns at the first one inside [Application], so
// us.zoom.Zoom wins and not-this is not reached.
constexpr std::string_view kZoomFlatpak = "[Application]\n"
                                          "name=us.zoom.Zoom\n"
                                          "runtime=runtime/org.freedesktop.Platform/x86_64/23.08\n"
                                          "\n"
                                          "[Instance]\n"
                                          "name=not-this\n";

TEST(ProcessIdentifier, NamesTheAppOfAStream) {
  FakeProc proc;
  proc.add({200, "/usr/bin/zoom", {}, {}, {}, {}});
  proc.add({201, "/app/extra/zoom/zoom", {}, {}, std::string(kZoomFlatpak), {}});
  // `snap.` counts here because a slash precedes it, and the name runs to the next dot, which
  // gives zoom-client.
  proc.add({202,
            "/snap/zoom-client/229/zoom/zoom",
            {},
            {},
            {},
            "0::/user.slice/user-1000.slice/user@1000.service/app.slice/"
            "snap.zoom-client.zoom-client-1b2c.scope\n"});
  proc.add({203, "/opt/google/chrome/chrome (deleted)", {}, {}, {}, {}});
  proc.add({204, "", "teams-for-linux", {}, {}, {}}); // the kernel keeps 15 characters
  // The length 23 keeps the NUL after the 22 characters of the path, as in a real cmdline.
  proc.add({205, "", "", std::string("/usr/bin/skypeforlinux\0", 23), {}, {}});
  proc.add({206, "/usr/bin/bwrap", {}, {}, std::string(kZoomFlatpak), {}});
  proc.add({kOwnPid + 1, "/usr/bin/parecord", {}, {}, {}, {}});
  proc.add({207, "/usr/bin/zoom", {}, {}, {}, {}});
  // With no writer, a plain blocking open of this pipe would hang the test. The assertion matters
  // because a missing pipe would let the case pass for the wrong reason.
  ASSERT_EQ(::mkfifo((proc.root() / "207" / "root" / ".flatpak-info").c_str(), 0600), 0);
  const ProcessIdentifier identify(proc.root(), kOwnPid, ::getuid());

  struct Case {
    const char* name;
    vorma::audio::ClientStream stream;
    std::optional<std::string> package;
    std::string id; // empty: the stream does not count
  };
  // ZOOM does not equal the link's zoom, so pid 200 is then treated as another program and the id
  // is just the lower-cased binary. teams-for-linux-beta is cut to its first 15 characters before
  // it is compared with comm.
  const Case cases[] = {
      {"the binary", stream(200, "zoom"), std::nullopt, "zoom"},
      {"a Flatpak app id, lower-cased", stream(201, "zoom"), "us.zoom.Zoom", "us.zoom.zoom"},
      {"a Snap name from the cgroup", stream(202, "zoom"), "zoom-client", "zoom-client"},
      {"an executable replaced while running", stream(203, "chrome"), std::nullopt, "chrome"},
      {"a binary in upper case", stream(200, "ZOOM"), std::nullopt, "zoom"},
      {"a hidden exe, matched by comm", stream(204, "teams-for-linux-beta"), std::nullopt,
       "teams-for-linux-beta"},
      {"a hidden exe, matched by argv[0]", stream(205, "skypeforlinux"), std::nullopt,
       "skypeforlinux"},
      // The sandbox's pid names another program here: none of its files count.
      {"a pid running another binary", stream(206, "zoom"), std::nullopt, "zoom"},
      {"a pipe planted as the info file is not read", stream(207, "zoom"), std::nullopt, "zoom"},
      {"a pid with no process here", stream(999, "discord"), std::nullopt, "discord"},
      {"a child of this program counts", stream(kOwnPid + 1, "parecord"), std::nullopt, "parecord"},
      {"this program", stream(kOwnPid, "vorma"), std::nullopt, ""},
      {"a stream without a process", stream(std::nullopt, "pulseaudio"), std::nullopt, ""},
      {"process id 0", stream(0, "zoom"), std::nullopt, ""},
      {"a corked stream", stream(200, "zoom", true), std::nullopt, ""},
      {"neither package nor binary", stream(999, ""), std::nullopt, ""},
  };
  for (const auto& c : cases) {
    const auto process = identify(c.stream);
    // An expected nothing ends here, before the checks below dereference the result.
    if (c.id.empty()) {
      EXPECT_FALSE(process) << c.name << ": " << (process ? process->id : "");
      continue;
    }
    ASSERT_TRUE(process) << c.name;
    EXPECT_EQ(process->id, c.id) << c.name;
    EXPECT_EQ(process->package, c.package) << c.name;
    EXPECT_EQ(process->pid, *c.stream.process_id) << c.name;
    EXPECT_EQ(process->image, c.stream.binary) << c.name;
  }
}

TEST(ProcessIdentifier, AnotherUsersProcessDoesNotCount) {
  FakeProc proc;
  proc.add({200, "/usr/bin/zoom", {}, {}, {}, {}});
  proc.add({201, "", "zoom", {}, {}, {}});
  // The folders belong to the test's user; this identifier runs as someone else.
  const ProcessIdentifier identify(proc.root(), kOwnPid, ::getuid() + 1);
  // The link matches the binary, so the owner is compared, and the differing uid rules the stream
  // out.
  EXPECT_FALSE(identify(stream(200, "zoom")));
  // With no link, comm makes the match and leads to the same owner check.
  EXPECT_FALSE(identify(stream(201, "zoom")));
  // Whose a pid that runs another binary is cannot be told: the binary counts.
  EXPECT_EQ(identify(stream(999, "zoom"))->id, "zoom");
}

} // namespace
} // namespace vorma::app::recording
