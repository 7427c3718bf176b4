/*
 * Checks socket naming and the life of a socket file in temporary folders. One process plays both
 * ends: a connection completes in the listen backlog before accept is called, so no second thread
 * is needed. Leftover sockets are made by letting a listening descriptor go out of scope, which
 * closes it but leaves its file behind.
 */
#include "platform/ipc/local_socket.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "vorma-core/testing/temp_dir.h"

namespace vorma::ipc {
namespace {

namespace fs = std::filesystem;
using vorma::testing::TempFolder;

bool socket_file_at(const fs::path& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 && S_ISSOCK(info.st_mode);
}

TEST(FolderSocketName, EverySpellingOfAFolderGivesOneName) {
  TempFolder temp("vorma-socket");
  const fs::path folder = temp.path() / "library";
  fs::create_directory(folder);
  const std::string name = folder_socket_name("vorma-x-", folder);
  // The expected value hashes the folder as written, so it relies on the temporary path having no
  // links in it.
  EXPECT_EQ(name, fmt::format("vorma-x-{:016x}", fnv1a_64(folder.string())));
  EXPECT_EQ(folder_socket_name("vorma-x-", temp.path() / "." / "library"), name);
  EXPECT_NE(folder_socket_name("vorma-y-", folder), name);
  EXPECT_NE(folder_socket_name("vorma-x-", temp.path()), name);
}

TEST(LocalSocket, ListensPrivatelyAndConnects) {
  TempFolder dir("vorma-socket");
  const fs::path path = dir.path() / "s";
  auto listening = listen_private_socket(path);
  ASSERT_TRUE(listening) << listening.error().message;
  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  auto connected = connect_local_socket(path);
  ASSERT_TRUE(connected) << connected.error().message;
  ASSERT_TRUE(connected->has_value());
  OwnedFd accepted(::accept(listening->get(), nullptr, nullptr));
  ASSERT_TRUE(accepted);
  auto peer = peer_credentials(accepted.get());
  ASSERT_TRUE(peer) << peer.error().message;
  // The test made both ends, so the kernel reports its own user and process.
  EXPECT_EQ(peer->uid, ::geteuid());
  EXPECT_EQ(peer->pid, ::getpid());

  // The path is taken while the socket is there.
  EXPECT_FALSE(listen_private_socket(path));
}

TEST(LocalSocket, NobodyListensWithoutAFileOrAtALeftSocket) {
  TempFolder dir("vorma-socket");
  const fs::path path = dir.path() / "s";
  auto none = connect_local_socket(path);
  ASSERT_TRUE(none) << none.error().message;
  EXPECT_FALSE(none->has_value());

  // What an owner that ended leaves: the file of a socket nobody listens on.
  {
    auto left = listen_private_socket(path);
    ASSERT_TRUE(left);
  }
  // The file must still be there, or the next connect would only repeat the missing-file case
  // above.
  ASSERT_TRUE(socket_file_at(path));
  auto stale = connect_local_socket(path);
  ASSERT_TRUE(stale) << stale.error().message;
  EXPECT_FALSE(stale->has_value());
}

TEST(LocalSocket, RemoveStaleSocketTakesOnlyASocket) {
  TempFolder dir("vorma-socket");
  const fs::path socket = dir.path() / "s";
  {
    auto left = listen_private_socket(socket);
    ASSERT_TRUE(left);
  }
  ASSERT_TRUE(remove_stale_socket(socket));
  EXPECT_FALSE(fs::exists(socket));
  EXPECT_TRUE(remove_stale_socket(socket)) << "nothing there is no error";
  // A successful bind proves that the path is free again.
  ASSERT_TRUE(listen_private_socket(socket));

  const fs::path file = dir.path() / "f";
  vorma::testing::write_file(file, "keep");
  // A regular file is passed over with success and keeps its content; the bind below then fails
  // because the path is taken.
  ASSERT_TRUE(remove_stale_socket(file));
  EXPECT_EQ(vorma::testing::read_file(file), "keep");
  EXPECT_FALSE(listen_private_socket(file));
}

TEST(LocalSocket, APathTooLongForASocketIsAnError) {
  // With "/tmp/" in front this makes 205 bytes, more than sun_path holds, so both calls fail
  // before they open a socket.
  const fs::path path = fs::path("/tmp") / std::string(200, 'x');
  EXPECT_FALSE(listen_private_socket(path));
  EXPECT_FALSE(connect_local_socket(path));
}

} // namespace
} // namespace vorma::ipc
