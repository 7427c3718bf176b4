/*
 * Checks the argument list, the port-owner lookup and the trust rule of the spawn code. The socket
 * table is parsed from fixed text, while ownership is tried against a real listener in this
 * process. The trust tests build real folders and files, change one property at a time and compare
 * the whole message or its ending, so a changed wording fails them too.
 */
#include "app/llm/llm_server_spawn.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "app/http/testing/local_http_server.h"
#include "vorma-core/testing/temp_dir.h"

namespace vorma::app::llm {
namespace {

namespace fs = std::filesystem;
using vorma::testing::TempFolder;
using vorma::testing::write_file;

TEST(LlamaServerArgs, CacheBudgetFollowsMemory) {
  // Each limit is tried on both sides, as the limits are inclusive: 20480 still gets 1024 and
  // 20481 gets 2048.
  const std::pair<std::uint64_t, std::uint32_t> cases[] = {
      {0, 1024}, {20480, 1024}, {20481, 2048}, {36864, 2048}, {36865, 4096}};
  for (const auto& [memory, budget] : cases)
    EXPECT_EQ(cache_ram_mib(memory), budget) << memory;

  // Comparing whole vectors pins the order as well as the values; 16384 MiB falls in the lowest
  // tier, hence 1024.
  EXPECT_EQ(
      llama_server_args("/m/model.gguf", "127.0.0.1", 8847, 16384),
      (std::vector<std::string>{"--model", "/m/model.gguf", "--port", "8847", "--host", "127.0.0.1",
                                "--parallel", "1", "--jinja", "--prio", "-1", "--cache-ram", "1024",
                                "--gpu-layers", "auto", "--fit-ctx", "32768"}));
}

// /proc/net/tcp as the kernel prints it (addresses of 127.0.0.1 on a little-endian machine).
constexpr const char* kTcpTable =
    "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout "
    "inode\n"
    "   0: 0100007F:228F 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1000        0 "
    "111 1 0000000000000000 100 0 0 10 0\n"
    "   1: 00000000:228F 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1000        0 "
    "222 1 0000000000000000 100 0 0 10 0\n"
    "   2: 0100007F:228F 0100007F:9C40 01 00000000:00000000 00:00000000 00000000  1000        0 "
    "333 1 0000000000000000 20 4 30 10 -1\n"
    "   3: 0100007F:499F 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1000        0 "
    "444 1 0000000000000000 100 0 0 10 0\n"
    "   4: 0100007F:228F 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1000        0 "
    "555 1 0000000000000000 100 0 0 10 0\n"
    "   5: broken\n";

// Rows 0 and 4 match, which shows that the search goes on after the first hit. The short last row
// has to be skipped without an error.
TEST(ListeningSocketInodes, FindsOnlyListenersOnTheAddressAndPort) {
  // The kernel prints the address as a host-order number, so on a big-endian machine the same
  // address would read 7F000001 and the fixture would match nothing.
  if (htonl(1) == 1) GTEST_SKIP() << "the table fixture is little-endian";
  // Not: 0.0.0.0:8847, a connection on :8847, 127.0.0.1:18847.
  EXPECT_EQ(listening_socket_inodes(kTcpTable, "127.0.0.1", 8847),
            (std::vector<std::uint64_t>{111, 555}));
  EXPECT_EQ(listening_socket_inodes(kTcpTable, "127.0.0.1", 18847),
            (std::vector<std::uint64_t>{444}));
  EXPECT_TRUE(listening_socket_inodes(kTcpTable, "not an address", 8847).empty());
}

TEST(ProcessOwnsListener, TellsThisProcessFromAnother) {
  http::testing::LocalHttpServer listener; // listens in this process
  const auto port = static_cast<std::uint16_t>(listener.port());
  EXPECT_TRUE(process_owns_listener(::getpid(), "127.0.0.1", port));
  // The parent is alive at the same moment but does not hold the socket, so a listener merely
  // existing on the port is not enough.
  EXPECT_FALSE(process_owns_listener(::getppid(), "127.0.0.1", port));
  // The listener still holds the port here, so a second bind must fail.
  EXPECT_FALSE(probe_port("127.0.0.1", port));
}

TEST(CheckServerBinary, RefusesWhatAnotherUserCouldHaveChanged) {
  struct Case {
    const char* name;
    std::function<void(const fs::path& pack, const fs::path& program)> arrange;
    uid_t owner;
    const char* reason; // empty: trusted
  };
  const uid_t me = ::geteuid();
  // "another owner" leaves the files alone and asks for a different uid, which needs no
  // privileges; the folder is judged first, so the message names the folder.
  const Case cases[] = {
      {"a private program", [](auto&, auto&) {}, me, ""},
      {"a link",
       [](const fs::path& pack, const fs::path& program) {
         // The link points to a regular file with the right owner and mode, so being a link is the
         // only thing left to refuse.
         fs::rename(program, pack / "real");
         fs::create_symlink(pack / "real", program);
       },
       me, "it is a link"},
      {"group-writable", [](auto&, const fs::path& program) { ::chmod(program.c_str(), 0775); }, me,
       "it can be changed by other users"},
      {"other-writable", [](auto&, const fs::path& program) { ::chmod(program.c_str(), 0757); }, me,
       "it can be changed by other users"},
      {"another owner", [](auto&, auto&) {}, me + 1, "its folder belongs to another user"},
      {"a folder in its place",
       [](auto&, const fs::path& program) {
         fs::remove(program);
         fs::create_directory(program);
       },
       me, "it is not a regular file"},
      {"a writable pack folder", [](const fs::path& pack, auto&) { ::chmod(pack.c_str(), 0777); },
       me, "its folder can be changed by other users"},
  };
  for (const auto& c : cases) {
    TempFolder dir;
    const auto pack = dir.path() / "llama-server-win-b9594";
    const auto program = pack / "llama-server";
    // The modes are set explicitly because the umask affects what creation leaves behind. Folder
    // and program start at 0755, which passes, and arrange then alters one of them.
    fs::create_directory(pack);
    ::chmod(pack.c_str(), 0755);
    write_file(program, "#!/bin/sh\n");
    ::chmod(program.c_str(), 0755);
    c.arrange(pack, program);
    const auto checked = check_server_binary(program, c.owner);
    if (std::string_view(c.reason).empty()) {
      // The streamed part is evaluated only when the expectation fails, so error() is not called
      // on a success.
      EXPECT_TRUE(checked) << c.name << ": " << checked.error().message;
    } else {
      ASSERT_FALSE(checked) << c.name;
      EXPECT_EQ(checked.error().message,
                "llama-server at " + program.string() + " can't be trusted: " + c.reason)
          << c.name;
    }
  }
}

TEST(CheckServerBinary, RefusesAProgramOfAnotherOwner) {
  TempFolder dir;
  const auto program = dir.path() / "llama-server";
  write_file(program, "x");
  ::chmod(program.c_str(), 0755);
  ::chmod(dir.path().c_str(), 0755);
  // The group argument of -1 leaves the group unchanged. The folder keeps its owner, so the check
  // gets past it and reports the file itself.
  if (::chown(program.c_str(), 65534, static_cast<gid_t>(-1)) != 0)
    GTEST_SKIP() << "changing a file's owner needs privileges";
  const auto checked = check_server_binary(program, ::geteuid());
  ASSERT_FALSE(checked);
  EXPECT_TRUE(checked.error().message.ends_with("can't be trusted: it belongs to another user"));
}

TEST(CheckServerBinary, RefusesAPackFolderThatIsALink) {
  TempFolder dir;
  fs::create_directory(dir.path() / "elsewhere");
  ::chmod((dir.path() / "elsewhere").c_str(), 0755);
  write_file(dir.path() / "elsewhere" / "llama-server", "x");
  ::chmod((dir.path() / "elsewhere" / "llama-server").c_str(), 0755);
  fs::create_directory_symlink(dir.path() / "elsewhere", dir.path() / "pack");
  // The real folder and program would both pass; only the path through "pack" makes the parent a
  // link.
  const auto checked = check_server_binary(dir.path() / "pack" / "llama-server", ::geteuid());
  ASSERT_FALSE(checked);
  EXPECT_TRUE(checked.error().message.ends_with("can't be trusted: its folder is a link"));
}

} // namespace
} // namespace vorma::app::llm
