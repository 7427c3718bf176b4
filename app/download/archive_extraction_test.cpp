/*
 * Tests unpacking at two levels, with real zip files in temporary folders. The first fixture calls
 * `unzip_into` directly and checks the files, permissions and exact error texts it produces,
 * including which entries are refused and what is left on disk after a refusal. The second queues
 * `ExtractJob`s on a channel, closes it and runs `run_extract_worker` on the test's own thread, so
 * results can be checked as soon as the call returns. There a recording status gives the order of
 * state changes, while the folders show whether a pack was installed and its leftovers removed.
 */
#include "app/download/archive_extraction.h"

#include <sys/stat.h>

#include <mutex>

#include <gtest/gtest.h>

#include "app/download/testing/archive_extraction_zips.h"
#include "vorma-core/testing/log_capture.h"
#include "vorma-core/testing/temp_dir.h"

namespace vorma::app {
namespace {

namespace fs = std::filesystem;
using testing::make_zip;
using testing::ZipEntry;
using vorma::testing::read_file;
using vorma::testing::TempFolder;
using vorma::testing::write_file;

// Answers only the nine permission bits, so a regular file with mode 0100755 gives 0755. A path
// that cannot be read gives 0, because `info` starts zeroed, and so matches none of the modes
// expected here.
int permissions(const fs::path& path) {
  struct stat info {};
  ::stat(path.c_str(), &info);
  return static_cast<int>(info.st_mode & 0777);
}

// Gives each test its own folder with the archive at the top and the destination two levels down.
// Neither `models` nor `pack.part` exists at the start, so `unzip_into` has to create both.
class UnzipInto : public ::testing::Test {
protected:
  // Must stay the first member: members are initialised in the order of declaration, and the two
  // paths below are built from `dir.path()`.
  TempFolder dir{"vorma-unzip"};
  fs::path archive = dir.path() / "pack.zip.part";
  fs::path destination = dir.path() / "models" / "pack.part";

  // Writes the entries as a zip over any earlier archive and unpacks it. It does not clear
  // `destination`, so a second call in one test would unpack on top of the first result.
  Status unzip(const std::vector<ZipEntry>& entries) {
    write_file(archive, make_zip(entries));
    return unzip_into(archive, destination);
  }
};

// The entries cover different ways a name is mapped to a path: a folder entry, a file inside it, a
// file whose parents "c" and "d" have no entries of their own, a leading "./" that is dropped, and
// a program that is renamed.
TEST_F(UnzipInto, ExtractsFoldersFilesAndExecutePermissions) {
  auto done = unzip({{.name = "a/"},
                     {.name = "a/b.txt", .data = "hello"},
                     {.name = "c/d/e.bin", .data = std::string(200000, 'z')},
                     {.name = "./run.sh", .data = "#!/bin/sh\n", .mode = 0755},
                     {.name = "llama-server.exe", .data = "ELF"}});
  ASSERT_TRUE(done) << done.error().message;

  EXPECT_TRUE(fs::is_directory(destination / "a"));
  EXPECT_EQ(read_file(destination / "a" / "b.txt"), "hello");
  EXPECT_EQ(read_file(destination / "c" / "d" / "e.bin"), std::string(200000, 'z'));
  // This entry names no mode and must not come out executable, in contrast to `run.sh`, whose 0755
  // is carried over from the archive.
  EXPECT_EQ(permissions(destination / "a" / "b.txt"), 0644);
  EXPECT_EQ(permissions(destination / "run.sh"), 0755);
  // The Windows program name becomes the Linux one, and it can run.
  EXPECT_FALSE(fs::exists(destination / "llama-server.exe"));
  EXPECT_EQ(read_file(destination / "llama-server"), "ELF");
  // The entry set no mode either, so the execute permission here comes from the renaming and not
  // from the zip.
  EXPECT_EQ(permissions(destination / "llama-server"), 0755);
}

// Calls `make_zip` itself because the fixture's `unzip` has no way to switch compression off.
TEST_F(UnzipInto, StoredEntriesExtractToo) {
  write_file(archive, make_zip({{.name = "x.txt", .data = "stored"}}, /*deflate=*/false));
  ASSERT_TRUE(unzip_into(archive, destination));
  EXPECT_EQ(read_file(destination / "x.txt"), "stored");
}

// Zips made by another tool with the other methods the packs may use (the
// writer here makes only stored and deflated entries); each holds
// "weights.bin", the text "compressed model bytes " twenty times.
constexpr char kBzip2Zip[] =
    "\x50\x4b\x03\x04\x2e\x00\x00\x00\x0c\x00\x00\x00\x21\x58\xf7\x12\x97\x76"
    "\x4c\x00\x00\x00\xcc\x01\x00\x00\x0b\x00\x00\x00\x77\x65\x69\x67\x68\x74"
    "\x73\x2e\x62\x69\x6e\x42\x5a\x68\x39\x31\x41\x59\x26\x53\x59\x0b\xc2\x49"
    "\x02\x00\x00\x31\x91\x80\x40\x00\x1e\x06\xdc\x20\x20\x00\x70\x40\x34\x00"
    "\x14\xaa\x18\xa1\xe4\x99\x26\xc9\x92\x78\x26\x89\xf4\x98\x26\x09\xc2\x70"
    "\x99\x26\x89\xa2\x6c\x9b\x27\x44\xe1\x32\x4f\xc4\xe8\x9e\x93\xd2\x7f\x17"
    "\x72\x45\x38\x50\x90\x0b\xc2\x49\x02\x50\x4b\x01\x02\x2e\x03\x2e\x00\x00"
    "\x00\x0c\x00\x00\x00\x21\x58\xf7\x12\x97\x76\x4c\x00\x00\x00\xcc\x01\x00"
    "\x00\x0b\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x80\x01\x00\x00\x00"
    "\x00\x77\x65\x69\x67\x68\x74\x73\x2e\x62\x69\x6e\x50\x4b\x05\x06\x00\x00"
    "\x00\x00\x01\x00\x01\x00\x39\x00\x00\x00\x75\x00\x00\x00\x00\x00";
constexpr char kLzmaZip[] =
    "\x50\x4b\x03\x04\x3f\x00\x02\x00\x0e\x00\x00\x00\x21\x58\xf7\x12\x97\x76"
    "\x2f\x00\x00\x00\xcc\x01\x00\x00\x0b\x00\x00\x00\x77\x65\x69\x67\x68\x74"
    "\x73\x2e\x62\x69\x6e\x09\x04\x05\x00\x5d\x00\x00\x80\x00\x00\x31\x9b\xc9"
    "\xf3\xf6\xbc\x8e\xc5\xce\x1d\x57\xba\x8c\x6a\xdc\xd3\x2b\x84\x89\x96\xa7"
    "\x25\xae\x3a\xaf\xa6\xe6\x22\x3d\xa9\x7c\x7f\xff\x58\x4a\x00\x00\x50\x4b"
    "\x01\x02\x3f\x03\x3f\x00\x02\x00\x0e\x00\x00\x00\x21\x58\xf7\x12\x97\x76"
    "\x2f\x00\x00\x00\xcc\x01\x00\x00\x0b\x00\x00\x00\x00\x00\x00\x00\x00\x00"
    "\x00\x00\x80\x01\x00\x00\x00\x00\x77\x65\x69\x67\x68\x74\x73\x2e\x62\x69"
    "\x6e\x50\x4b\x05\x06\x00\x00\x00\x00\x01\x00\x01\x00\x39\x00\x00\x00\x58"
    "\x00\x00\x00\x00\x00";

TEST_F(UnzipInto, ReadsBzip2AndLzmaEntries) {
  // The expected text is 20 times 23 characters, the trailing space included, so 460 bytes.
  const std::string expected = [] {
    std::string text;
    for (int i = 0; i < 20; ++i)
      text += "compressed model bytes ";
    return text;
  }();
  // The length is passed explicitly because the arrays contain zero bytes, at which a plain C
  // string would end. The `- 1` leaves out the terminating zero that the language adds to a string
  // literal.
  const std::vector<std::string> zips = {std::string(kBzip2Zip, sizeof kBzip2Zip - 1),
                                         std::string(kLzmaZip, sizeof kLzmaZip - 1)};
  for (const std::string& zip : zips) {
    // Without this the second archive could pass on the `weights.bin` that the first one left
    // behind.
    fs::remove_all(destination);
    write_file(archive, zip);
    auto done = unzip_into(archive, destination);
    ASSERT_TRUE(done) << done.error().message;
    EXPECT_EQ(read_file(destination / "weights.bin"), expected);
  }
}

// One entry that has to be refused, with the whole error text expected for it. `label` becomes
// part of the test's name, so it may hold only letters, digits and underscores and must be unique
// in the list.
struct RefusedCase {
  const char* label;
  ZipEntry entry;
  std::string message;
};

// Inherits the folder fixture and adds the parameter, so the refusal tests use the same `unzip`
// and the same paths as the plain ones.
class UnzipIntoRefuses : public UnzipInto, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(UnzipIntoRefuses, EntriesThatWouldLeaveTheFolder) {
  const RefusedCase& c = GetParam();
  // A harmless entry first: the refusal stops the extraction part-way.
  auto done = unzip({{.name = "ok.txt", .data = "fine"}, c.entry});
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error().message, c.message);
  // Pins the rule that a refusal does not undo earlier entries: `unzip_into` leaves them, and
  // clearing the staging folder is up to its caller.
  EXPECT_EQ(read_file(destination / "ok.txt"), "fine");
  // Nothing was written beside the destination or above it.
  std::vector<std::string> beside;
  for (const auto& item : fs::directory_iterator(dir.path()))
    beside.push_back(item.path().filename().string());
  // Directory iteration has no defined order, so the names are sorted before they are compared.
  std::sort(beside.begin(), beside.end());
  EXPECT_EQ(beside, (std::vector<std::string>{"models", "pack.zip.part"}));
  // The one item allowed is `pack.part` itself. From there "../evil.txt" and "a/../../evil.txt"
  // would both land in `models` and raise the count to 2.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path() / "models"), {}), 1);
}

// The message shows which rule caught the entry: a leading slash is reported as an absolute path,
// while ".." and "C:" are reported as unsafe components. "./" breaks neither rule but has nothing
// left once the dot is dropped, so it gets a message of its own.
INSTANTIATE_TEST_SUITE_P(
    Cases, UnzipIntoRefuses,
    ::testing::Values(RefusedCase{"parent",
                                  {.name = "../evil.txt", .data = "x"},
                                  "zip entry has unsafe path component: ../evil.txt"},
                      RefusedCase{"deep_parent",
                                  {.name = "a/../../evil.txt", .data = "x"},
                                  "zip entry has unsafe path component: a/../../evil.txt"},
                      // The reader turns backslashes into slashes before the name is seen.
                      RefusedCase{"backslash_parent",
                                  {.name = "a\\..\\..\\evil.txt", .data = "x"},
                                  "zip entry has unsafe path component: a/../../evil.txt"},
                      RefusedCase{"absolute",
                                  {.name = "/tmp/evil.txt", .data = "x"},
                                  "zip entry has absolute path: /tmp/evil.txt"},
                      RefusedCase{"backslash_absolute",
                                  {.name = "\\evil.txt", .data = "x"},
                                  "zip entry has absolute path: /evil.txt"},
                      RefusedCase{"drive",
                                  {.name = "C:/evil.txt", .data = "x"},
                                  "zip entry has unsafe path component: C:/evil.txt"},
                      RefusedCase{"only_dot",
                                  {.name = "./", .type = ZipEntry::Type::Folder},
                                  "zip entry resolves to empty path: ./"},
                      RefusedCase{
                          "symlink",
                          {.name = "link", .type = ZipEntry::Type::Symlink, .link = "/etc/passwd"},
                          "zip entry is a symbolic link: link"}),
    [](const auto& info) { return std::string(info.param.label); });

// Three failures at different stages: the file cannot be opened, it is a zip without entries, or
// it is not a zip at all.
TEST_F(UnzipInto, ArchivesThatCannotBeReadFailWithTheirReason) {
  auto missing = unzip_into(dir.path() / "absent.zip.part", destination);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, "failed to open " + (dir.path() / "absent.zip.part").string() +
                                         ": No such file or directory");

  write_file(archive, testing::empty_zip());
  auto empty = unzip_into(archive, destination);
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().message, "zip " + archive.string() + " contains no entries");
  // Also depends on the call before it: neither the missing archive nor the empty one may create
  // the destination folder.
  EXPECT_FALSE(fs::exists(destination));

  write_file(archive, "this is not a zip archive at all");
  auto garbage = unzip_into(archive, destination);
  ASSERT_FALSE(garbage);
  // Only the beginning is compared, since the rest of the message is the reason given by the
  // reading library.
  EXPECT_TRUE(garbage.error().message.starts_with("failed to open zip " + archive.string() + ": "))
      << garbage.error().message;
}

using testing::RecordingStatus;

// Holds what the worker needs besides the jobs: the models root, a status that records its calls,
// and a token that a test can cancel before the run.
class ExtractWorker : public ::testing::Test {
protected:
  TempFolder dir{"vorma-extract"};
  fs::path root = dir.path() / "Models";
  RecordingStatus status;
  CancellationToken token;

  void SetUp() override { fs::create_directories(root); }

  // Writes the archive where `pack_paths` places it for this id and answers the matching job. A
  // `received` of 0 stands for the real size of the archive; another value lets a test claim a
  // large download without writing one. `id` is moved only after `pack_paths` has used it.
  ExtractJob job(std::string id, ModelKind kind, const std::string& archive_bytes,
                 std::uint64_t received = 0) {
    const PackPaths paths = pack_paths(root, id);
    write_file(paths.archive, archive_bytes);
    return ExtractJob{paths.archive, received == 0 ? archive_bytes.size() : received, std::move(id),
                      kind};
  }

  // Queues all jobs before the worker starts, which works because the channel is unbounded. The
  // sender is then moved into a local that dies at once, closing the channel; with it still open,
  // the worker would wait for more jobs and this call would not return.
  std::vector<ExtractFailure> run(std::vector<ExtractJob> jobs) {
    auto [sender, receiver] = channel::make_unbounded<ExtractJob>();
    for (auto& j : jobs)
      sender.send(std::move(j));
    { auto closing = std::move(sender); }
    return run_extract_worker(receiver, status, root, token);
  }
};

// The good pack goes first and the bad one second, so the recorded calls also show that one job is
// finished before the next begins.
TEST_F(ExtractWorker, InstallsGoodArchivesAndReportsBadOnes) {
  vorma::testing::LogCapture logs;
  const auto good =
      job("vad-pack", ModelKind::Vad,
          make_zip({{.name = "a/"}, {.name = "a/b.txt", .data = "model"}}), 664'770'317);
  const auto bad = job("asr-pack", ModelKind::Asr, make_zip({{.name = "../x", .data = "x"}}));

  const auto failures = run({good, bad});

  EXPECT_EQ(read_file(root / "vad-pack" / "a" / "b.txt"), "model");
  EXPECT_FALSE(fs::exists(root / "vad-pack.part"));
  EXPECT_FALSE(fs::exists(good.archive));
  EXPECT_FALSE(fs::exists(root / "asr-pack"));
  // A failed pack leaves neither a staging folder nor its archive, so nothing of it remains for a
  // later attempt to trip over.
  EXPECT_FALSE(fs::exists(root / "asr-pack.part"));
  EXPECT_FALSE(fs::exists(bad.archive));
  EXPECT_EQ(failures, (std::vector<ExtractFailure>{
                          {ModelKind::Asr, "zip entry has unsafe path component: ../x"}}));
  EXPECT_EQ(status.calls(),
            (std::vector<std::pair<std::string, std::uint64_t>>{{"extracting Vad", 0},
                                                                {"complete Vad", 664'770'317},
                                                                {"extracting Asr", 0},
                                                                {"failed Asr", 0}}));
  // The size is the job's `received`, not the tiny zip on disk, in units of 1,048,576 bytes:
  // 664,770,317 / 1,048,576 is about 633.97, shown as 634.
  EXPECT_TRUE(logs.contains("Download: Vad extracting (634 MB)"));
  EXPECT_TRUE(logs.contains("Download: Vad complete (extracted in "));
}

// The old folder has to be replaced as a whole, not merged: `old.txt` must be gone although the
// new archive has no file of that name.
TEST_F(ExtractWorker, ReplacesAPackFolderThatIsAlreadyThere) {
  vorma::testing::LogCapture logs;
  fs::create_directories(root / "vad-pack");
  write_file(root / "vad-pack" / "old.txt", "old");
  const auto fresh = job("vad-pack", ModelKind::Vad, make_zip({{.name = "new.txt", .data = "n"}}));

  EXPECT_TRUE(run({fresh}).empty());

  EXPECT_FALSE(fs::exists(root / "vad-pack" / "old.txt"));
  EXPECT_EQ(read_file(root / "vad-pack" / "new.txt"), "n");
  EXPECT_TRUE(logs.contains("extract_into_place: target dir " + (root / "vad-pack").string() +
                            " unexpectedly present — removing before rename"));
}

TEST_F(ExtractWorker, AnEmptyArchiveFailsThePack) {
  const auto empty = job("vad-pack", ModelKind::Vad, testing::empty_zip());
  const auto failures = run({empty});
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_EQ(failures[0].text, "zip " + empty.archive.string() + " contains no entries");
  EXPECT_EQ(status.calls().back().first, "failed Vad");
}

// libarchive has no Deflate64 decoder: such a pack fails, and its download
// with it (the README says so). A stored entry marked as method 9 is enough.
TEST_F(ExtractWorker, ADeflate64ArchiveFailsThePack) {
  std::string zip = make_zip({{.name = "model.onnx", .data = "weights"}}, /*deflate=*/false);
  // A zip states the method twice, in the local header (8 bytes after its signature) and in the
  // central directory (10 bytes after). Both are changed so that they agree; the field has two
  // bytes, low byte first, hence 9 and then 0.
  for (const auto& [signature, method_at] :
       {std::pair{std::string("PK\x03\x04", 4), 8}, std::pair{std::string("PK\x01\x02", 4), 10}}) {
    const auto header = zip.find(signature);
    ASSERT_NE(header, std::string::npos);
    zip[header + method_at] = 9;
    zip[header + method_at + 1] = 0;
  }
  const auto deflate64 = job("asr-pack", ModelKind::Asr, zip);
  const auto failures = run({deflate64});
  ASSERT_EQ(failures.size(), 1u);
  // libarchive names the method ("Unsupported ZIP compression method (9: deflation-64-bit)").
  EXPECT_NE(failures[0].text.find("compression method (9"), std::string::npos) << failures[0].text;
  EXPECT_EQ(status.calls().back().first, "failed Asr");
  EXPECT_FALSE(fs::exists(root / "asr-pack"));
}

// The token fires before the worker starts, so the job is already queued when the worker first
// looks. A dropped job is not a failure: the returned list stays empty and the status hears
// nothing, yet the archive is still deleted.
TEST_F(ExtractWorker, DropsQueuedJobsAfterCancel) {
  vorma::testing::LogCapture logs;
  const auto queued = job("vad-pack", ModelKind::Vad, make_zip({{.name = "x", .data = "x"}}));
  token.cancel();

  EXPECT_TRUE(run({queued}).empty());

  EXPECT_FALSE(fs::exists(queued.archive));
  EXPECT_FALSE(fs::exists(root / "vad-pack"));
  EXPECT_TRUE(status.calls().empty());
  EXPECT_TRUE(logs.contains("Download: extract worker dropping queued Vad job after cancel"));
}

} // namespace
} // namespace vorma::app
