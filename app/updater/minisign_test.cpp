/*
 * Exercises verify_minisign from two sides. One fixture runs the minisign program on files in a
 * temporary folder and hands its keys and signatures, wrapped in Base64, to the verifier; the
 * remaining tests build both with TestSigner and then damage chosen lines or bytes. An outcome is
 * reduced to one string by error_of, so acceptance and the exact refusal text are compared in the
 * same way. The fixture's tests need the installer file that SetUp writes before they sign.
 */
#include "app/updater/minisign.h"

#include <sys/wait.h>

#include <gtest/gtest.h>

#include "app/updater/testing/signing.h"
#include "vorma-core/testing/prerequisite.h"
#include "vorma-core/testing/temp_dir.h"

namespace vorma::app::updater {
namespace {

using testing::base64;
using testing::TestSigner;
using testing::unbase64;

// The literal is split because a hex escape takes in every hex digit that follows: joined, the E
// of ELF would become part of the escape.
constexpr std::string_view kInstaller = "\x7f"
                                        "ELF pretend installer\n";

// Gives an empty string for success, so one EXPECT_EQ against "" both demands acceptance and
// prints the refusal text when there is one.
template <typename Checked> std::string error_of(const Checked& checked) {
  return checked ? "" : checked.error().message;
}

// ---- against the real minisign program ----

class MinisignTool : public ::testing::Test {
protected:
  void SetUp() override {
    if (!testing::minisign_tool()) VORMA_SKIP_MISSING("minisign is not installed");
    vorma::testing::write_file(dir.path() / "installer", std::string(kInstaller));
  }
  // A key pair in `name`.pub / `name`.key, without a password.
  std::string make_key(const std::string& name) {
    // The -f flag lets the tool replace an existing pair of the same name. The key file is then
    // read back and encoded as a whole, comment line included, since verify_minisign takes the
    // Base64 of the file.
    EXPECT_TRUE(testing::run_minisign(
        {"-G", "-f", "-W", "-p", path(name + ".pub"), "-s", path(name + ".key")}));
    return base64(vorma::testing::read_file(dir.path() / (name + ".pub")));
  }
  // Signs the installer with `name`'s key; `legacy` for the plain "Ed" form.
  std::string sign(const std::string& name, bool legacy = false) {
    // Each call writes to the same installer.minisig, so the file holds only the latest signature.
    // The text is read back before returning, which keeps earlier results usable after another
    // call.
    std::vector<std::string> args{"-S",
                                  "-s",
                                  path(name + ".key"),
                                  "-m",
                                  path("installer"),
                                  "-x",
                                  path("installer.minisig"),
                                  "-t",
                                  "vorma test release"};
    if (legacy) args.push_back("-l");
    EXPECT_TRUE(testing::run_minisign(args));
    return base64(vorma::testing::read_file(dir.path() / "installer.minisig"));
  }
  std::string path(const std::string& name) const { return (dir.path() / name).string(); }

  vorma::testing::TempFolder dir{"vorma-minisign"};
};

// Both signatures come from one key over the same bytes, so the two calls differ only in the
// algorithm.
TEST_F(MinisignTool, AcceptsItsPrehashedAndLegacySignatures) {
  const std::string key = make_key("release");
  EXPECT_EQ(error_of(verify_minisign(key, sign("release"), kInstaller)), "");
  EXPECT_EQ(error_of(verify_minisign(key, sign("release", true), kInstaller)), "");
}

// One signature is tried against three changes: a last byte replaced at equal length, a byte
// appended, and a different key. The bytes in the last case are the signed ones, which shows that
// the key id mismatch has its own error.
TEST_F(MinisignTool, RefusesTamperedBytesAndAnotherKey) {
  const std::string key = make_key("release");
  const std::string other = make_key("other");
  const std::string signature = sign("release");
  std::string tampered(kInstaller);
  tampered.back() = '!';
  std::string longer(kInstaller);
  longer.push_back('x');

  EXPECT_EQ(error_of(verify_minisign(key, signature, tampered)),
            "The signature verification failed");
  EXPECT_EQ(error_of(verify_minisign(key, signature, longer)), "The signature verification failed");
  EXPECT_EQ(error_of(verify_minisign(other, signature, kInstaller)),
            "The signature was created with a different key than the one provided");
}

TEST_F(MinisignTool, TheToolAcceptsWhatTheTestSignerWrites) {
  // The signer the other updater tests use writes files minisign itself verifies.
  TestSigner signer;
  // The tool reads plain files, so the signer's raw file text is written here, without the Base64
  // layer that verify_minisign expects.
  vorma::testing::write_file(dir.path() / "signer.pub", signer.public_key_file());
  vorma::testing::write_file(dir.path() / "installer.minisig", signer.signature_file(kInstaller));
  EXPECT_TRUE(testing::run_minisign({"-V", "-q", "-p", path("signer.pub"), "-x",
                                     path("installer.minisig"), "-m", path("installer")}));
}

// ---- the file formats, with the test signer ----

// The signature file with line `index` (0-based) replaced by `edit(line)`.
std::string edit_line(const std::string& signature_b64, std::size_t index,
                      const std::function<std::string(std::string)>& edit) {
  std::string file = unbase64(signature_b64);
  std::vector<std::string> lines;
  // Splits at line feeds. For "ab\ncd" it takes "ab", continues at 3, finds no further line feed,
  // takes "cd" and stops at 5. In that last step end is npos, and substr cuts the oversized length
  // to what is left.
  for (std::size_t start = 0; start < file.size();) {
    const auto end = file.find('\n', start);
    lines.push_back(file.substr(start, end - start));
    start = end == std::string::npos ? file.size() : end + 1;
  }
  // An index past the last line throws, so a file with fewer lines than a test assumes cannot slip
  // through unedited. Joining ends every line with a line feed, even if the last one had none.
  lines.at(index) = edit(lines.at(index));
  std::string joined;
  for (const auto& line : lines)
    joined += line + "\n";
  return base64(joined);
}

// The signature line with byte `at` of its binary form set to `value`.
std::string with_signature_byte(const std::string& signature_b64, std::size_t at, char value) {
  return edit_line(signature_b64, 1, [&](std::string line) {
    std::string raw = unbase64(line);
    raw.at(at) = value;
    return base64(raw);
  });
}

TEST(Minisign, ChecksKeyIdAlgorithmTrustedCommentAndEncoding) {
  TestSigner signer;
  const std::string key = signer.public_key();
  const std::string good = signer.sign(kInstaller);
  // The undamaged inputs must pass first; otherwise the refusals below could come from a bad
  // starting point.
  ASSERT_EQ(error_of(verify_minisign(key, good, kInstaller)), "");
  ASSERT_EQ(error_of(verify_minisign(key, signer.sign(kInstaller, false), kInstaller)), "");

  // Each case damages one input and leaves the other valid. Relabelling turns "ED" into "Ed", so
  // the signature is checked over the bytes instead of their hash and fails. The changed trusted
  // comment leaves the signature over the installer intact, and only the global signature catches
  // it. The short line is valid Base64, but decodes to two bytes.
  const struct {
    const char* name;
    std::string key;
    std::string signature;
    std::string error;
  } cases[] = {
      {"the same key under another key id", key, with_signature_byte(good, 2, '\x01'),
       "The signature was created with a different key than the one provided"},
      {"another key", TestSigner().public_key(), good,
       "The signature was created with a different key than the one provided"},
      {"an unknown algorithm", key, with_signature_byte(good, 1, 'x'),
       "Unexpected signature algorithm"},
      {"a prehashed signature relabelled legacy", key, with_signature_byte(good, 1, 'd'),
       "The signature verification failed"},
      {"a changed trusted comment", key,
       edit_line(good, 2, [](std::string) { return "trusted comment: timestamp:1"; }),
       "The signature verification failed"},
      {"a signature that is not Base64", key, "not base64!",
       "The signature could not be decoded: not Base64 text"},
      {"Base64 of something else", key, base64("hello\n"),
       "The signature could not be decoded: not a minisign signature"},
      {"a short signature line", key, edit_line(good, 1, [](std::string) { return "RWQ="; }),
       "The signature could not be decoded: not a minisign signature"},
      {"a key that is not Base64", "%%%", good,
       "The public key could not be decoded: not Base64 text"},
      {"a key file without a key", base64("untrusted comment: nothing\n"), good,
       "The public key could not be decoded: not a minisign public key"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(error_of(verify_minisign(c.key, c.signature, kInstaller)), c.error) << c.name;
}

TEST(Minisign, ReadsFilesWithWindowsLineEndsAndABareKeyLine) {
  TestSigner signer;
  std::string signature = unbase64(signer.sign(kInstaller));
  // Only the decoded file text gets CRLF ends; it is encoded again afterwards, so the Base64 layer
  // itself has no line breaks added.
  std::string crlf;
  for (char c : signature)
    crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  const std::string key_file = signer.public_key_file();
  // Drops everything up to the first line feed, which removes the untrusted comment and leaves the
  // key line alone.
  const std::string bare_key = key_file.substr(key_file.find('\n') + 1);

  EXPECT_EQ(error_of(verify_minisign(signer.public_key(), base64(crlf), kInstaller)), "");
  EXPECT_EQ(error_of(verify_minisign(base64(bare_key), signer.sign(kInstaller), kInstaller)), "");
}

} // namespace
} // namespace vorma::app::updater
