#include "app/mcp_bridge/wire/bridge_socket.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "app/mcp_bridge/client/testing/fake_bridge_host.h"
#include "vorma-core/testing/temp_dir.h"

namespace vorma::app::mcp_bridge {
namespace {

namespace fs = std::filesystem;
using testing::ScopedRuntimeDir;
using vorma::testing::TempFolder;

TEST(BridgeSocketName, HashesTheBytesWithFnv1a) {
  struct Case {
    std::string_view bytes;
    std::uint64_t hash;
  };
  // Published FNV-1a 64 test vectors.
  for (const Case& c : {Case{"", 0xcbf29ce484222325ull}, Case{"a", 0xaf63dc4c8601ec8cull},
                        Case{"foobar", 0x85944171f73967e8ull}})
    EXPECT_EQ(fnv1a_64(c.bytes), c.hash) << c.bytes;
}

TEST(BridgeSocketName, EmptyPathGivesTheOffsetBasisDigits) {
  EXPECT_EQ(bridge_socket_name(""), "vorma-mcp-bridge-cbf29ce484222325");
}

TEST(BridgeSocketName, KeepsLeadingZeros) {
  EXPECT_EQ(bridge_socket_name("/lib-13000"), "vorma-mcp-bridge-00045378885e5d10");
}

TEST(BridgeSocketName, MissingFolderIsHashedAsGivenAndChangesOnceItExists) {
  TempFolder temp("vorma-socket");
  const fs::path folder = temp.path() / "lib" / ".." / "lib";
  const std::string before = bridge_socket_name(folder);
  EXPECT_EQ(before, fmt::format("vorma-mcp-bridge-{:016x}", fnv1a_64(folder.string())));
  fs::create_directory(temp.path() / "lib");
  EXPECT_NE(bridge_socket_name(folder), before);
}

TEST(BridgeSocketName, SpellingsOfOneFolderGiveOneName) {
  TempFolder temp("vorma-socket");
  const fs::path folder = temp.path() / "library";
  fs::create_directory(folder);
  fs::create_directory_symlink(folder, temp.path() / "link");
  const std::string name = bridge_socket_name(folder);
  EXPECT_EQ(bridge_socket_name(folder.string() + "/"), name);
  EXPECT_EQ(bridge_socket_name(temp.path() / "." / "library"), name);
  EXPECT_EQ(bridge_socket_name(temp.path() / "link"), name);
  EXPECT_EQ(bridge_socket_name(fs::relative(folder)), name);
}

TEST(BridgeSocketPath, LivesInAPrivateFolderOfTheRuntimeFolder) {
  ScopedRuntimeDir runtime;
  auto path = bridge_socket_path("/some/library");
  ASSERT_TRUE(path) << path.error().message;
  EXPECT_EQ(*path, runtime.path() / "vorma" / bridge_socket_name("/some/library"));
  struct stat info {};
  ASSERT_EQ(::lstat((runtime.path() / "vorma").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0700u);
}

TEST(BridgeSocketPath, RefusesAVormaFolderOthersCanReach) {
  ScopedRuntimeDir runtime;
  TempFolder elsewhere("vorma-elsewhere");
  struct Case {
    const char* what;
    void (*make)(const fs::path& vorma, const fs::path& elsewhere);
  };
  const Case cases[] = {
      {"open to others",
       [](const fs::path& vorma, const fs::path&) {
         fs::create_directory(vorma);
         fs::permissions(vorma,
                         fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
       }},
      {"a link", [](const fs::path& vorma,
                    const fs::path& target) { fs::create_directory_symlink(target, vorma); }},
      {"a file",
       [](const fs::path& vorma, const fs::path&) { vorma::testing::write_file(vorma, ""); }},
  };
  for (const Case& c : cases) {
    const fs::path vorma = runtime.path() / "vorma";
    fs::remove_all(vorma);
    c.make(vorma, elsewhere.path());
    auto path = bridge_socket_path("/some/library");
    ASSERT_FALSE(path) << c.what;
    EXPECT_NE(path.error().message.find("No private folder for the MCP bridge"), std::string::npos)
        << path.error().message;
  }
}

} // namespace
} // namespace vorma::app::mcp_bridge
