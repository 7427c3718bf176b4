/*
 * Tests sealing and opening through whole-buffer calls, small pieces and a chunk runner, then
 * against the installed age programs. Plaintexts come from pattern(), whose seeded bytes repeat
 * from run to run, and kSizes puts their ends on and around chunk boundaries. Damaged files are
 * checked for the exact reason given, or against what in-order opening gives. The interop fixture
 * makes its keys with age-keygen and exchanges files with age through a temporary folder.
 */
#include "vorma-sync-core/age/file.h"

#include <random>

#include <gtest/gtest.h>

#include "vorma-core/testing/prerequisite.h"
#include "vorma-core/testing/temp_dir.h"
#include "vorma-sync-core/age/keys.h"
#include "vorma-sync-core/testing/byte_mutator.h"
#include "vorma-sync-core/testing/run_program.h"

namespace vorma::sync::age {
namespace {

namespace fs = std::filesystem;
using vorma::sync::testing::program_installed;
using vorma::sync::testing::run_program;

const fs::path kAge = "/usr/bin/age";
const fs::path kAgeKeygen = "/usr/bin/age-keygen";

// The standard fixes the output of std::mt19937, so a seed gives the same bytes everywhere. The
// cast keeps the low 8 bits of each number, and two sizes with one seed share their beginning.
Bytes pattern(std::size_t size, unsigned seed = 1) {
  std::mt19937 random(seed);
  Bytes out(size);
  for (auto& b : out)
    b = static_cast<std::uint8_t>(random());
  return out;
}

// Both conversions copy by range, so zero bytes inside sealed data survive.
std::string as_text(ByteView bytes) { return {bytes.begin(), bytes.end()}; }
Bytes as_bytes(const std::string& text) { return {text.begin(), text.end()}; }

// Chunk boundaries are where a STREAM implementation goes wrong.
const std::size_t kSizes[] = {
    0, 1, kChunkSize - 1, kChunkSize, kChunkSize + 1, 2 * kChunkSize, 3 * kChunkSize + 17};

TEST(SyncCoreAgeFile, OpensWhatItSealsForEveryRecipientAcrossChunkBoundaries) {
  const Key32 one = generate_identity();
  const Key32 two = generate_identity();
  // Opening as `two` has to get past the stanza for `one`, which fails its tag and must be treated
  // as someone else's rather than as an error.
  const Key32 recipients[] = {public_key_of(one), public_key_of(two)};
  for (std::size_t size : kSizes) {
    const Bytes plaintext = pattern(size);
    auto sealed = encrypt(plaintext, recipients);
    ASSERT_TRUE(sealed) << size;
    for (const Key32& identity : {one, two}) {
      auto opened = decrypt(*sealed, identity);
      ASSERT_TRUE(opened) << size << ": " << opened.error();
      EXPECT_EQ(*opened, plaintext) << size;
    }
  }
}

TEST(SyncCoreAgeFile, SealsAndOpensInPiecesOfAnySizeHoldingAboutOneChunk) {
  const Key32 identity = generate_identity();
  const Key32 recipient[] = {public_key_of(identity)};
  const Bytes plaintext = pattern(3 * kChunkSize + 5);
  // 65552 is exactly one sealed chunk and 70000 is more than one; the smaller pieces split the
  // header, the nonce and the tags at many places.
  for (std::size_t piece : {1u, 7u, 1000u, 65552u, 70000u}) {
    Bytes sealed;
    auto sealer = Sealer::start(recipient, sealed);
    ASSERT_TRUE(sealer);
    for (std::size_t at = 0; at < plaintext.size(); at += piece)
      sealer->write(ByteView(plaintext).subspan(at, std::min(piece, plaintext.size() - at)),
                    sealed);
    sealer->finish(sealed);

    Opener opener(identity);
    Bytes opened;
    Bytes out;
    // `out` is emptied after each write, so its size measures a single call. The bound for a
    // 1000-byte piece is one chunk, as it may complete the one being held; for 70000 bytes it is
    // 70000 / 65536 + 1 = 2 chunks.
    for (std::size_t at = 0; at < sealed.size(); at += piece) {
      ASSERT_TRUE(
          opener.write(ByteView(sealed).subspan(at, std::min(piece, sealed.size() - at)), out))
          << piece;
      // Whatever is handed back is handed back at once: at most the chunks the piece completed.
      EXPECT_LE(out.size(), (piece / kChunkSize + 1) * kChunkSize) << piece;
      put_bytes(opened, out);
      out.clear();
    }
    // Appends the last chunk, 5 bytes of plaintext here, straight to what was gathered. It cannot
    // come out earlier, since no write shows that the file has ended.
    ASSERT_TRUE(opener.finish(opened)) << piece;
    EXPECT_EQ(opened, plaintext) << piece;
  }
}

TEST(SyncCoreAgeFile, AFailureStaysAndAnOverlongHeaderIsNotBuffered) {
  const Key32 identity = generate_identity();
  Opener wrong(identity);
  Bytes out;
  EXPECT_EQ(wrong.write(as_bytes("age-encryption.org/v2\n"), out),
            std::unexpected(std::string("unknown format or version")));
  // Without the stored failure this would parse the header anew; it must give the first reason
  // again.
  EXPECT_EQ(wrong.finish(out), std::unexpected(std::string("unknown format or version")));

  Opener endless(identity);
  ASSERT_TRUE(endless.write(as_bytes("age-encryption.org/v1\n-> X25519 AAAA\n"), out));
  // Full 64-character lines keep the stanza body open, so the header never completes. At 65 bytes
  // a line after the 37 bytes above, the limit of 65552 is passed on the 1008th line, well within
  // the 2000 rounds. The loop stops at the first failure, which is the one compared.
  const Bytes line = as_bytes(std::string(64, 'A') + "\n");
  AgeResult<void> written;
  for (int i = 0; i < 2000 && written; ++i)
    written = endless.write(line, out);
  EXPECT_EQ(written, std::unexpected(std::string("header is too long")));
  EXPECT_TRUE(out.empty());
}

TEST(SyncCoreAgeFile, RefusesToSealForNobodyOrForALowOrderKey) {
  Bytes out;
  EXPECT_FALSE(Sealer::start({}, out));
  // The key agreement reports failure for this key, and Sealer::start() turns that into an error.
  const Key32 low_order[] = {Key32{}}; // zero: every shared secret would be zero
  EXPECT_FALSE(Sealer::start(low_order, out));
}

// Each damage to a file sealed for one identity, with age's reason.
TEST(SyncCoreAgeFile, RefusesDamagedFilesWithTheirReason) {
  const Key32 identity = generate_identity();
  const Key32 recipient[] = {public_key_of(identity)};
  // The payload is one full sealed chunk of 65552 bytes and a last one of 26, 10 bytes and their
  // tag, so cases can strike either chunk.
  const Bytes good = *encrypt(pattern(kChunkSize + 10), recipient);
  const std::string text = as_text(good);
  // The first position is the MAC text after its "--- " mark; the second is the byte after that
  // line's end, where the 16-byte nonce starts. The cases below are measured from these two.
  const std::size_t mac_at = text.find("--- ") + 4;
  const std::size_t payload_at = text.find('\n', mac_at) + 1;

  const auto changed = [&](std::size_t at) {
    Bytes copy = good;
    copy[at] ^= 0x01;
    return copy;
  };
  // The reasons follow from how much is left. Cutting one byte leaves 25 in the last chunk, enough
  // for a tag, so authentication fails. Cutting after the first chunk leaves a whole chunk that is
  // now opened as the last, with a different nonce from the one it was sealed with. With only the
  // nonce left there are 0 bytes, fewer than a tag, so the payload counts as truncated.
  const struct {
    const char* name;
    Bytes file;
    const char* reason;
  } cases[] = {
      {"another identity", good, "no identity matched any of the recipients"},
      {"a MAC character",
       [&] {
         // Swaps one base64 letter for another, so the line still parses and the MAC comparison is
         // what fails. Flipping a bit could leave the alphabet and give a parsing error instead.
         Bytes b = good;
         b[mac_at + 2] = b[mac_at + 2] == 'A' ? 'B' : 'A';
         return b;
       }(),
       "header MAC mismatch"},
      {"a payload nonce bit", changed(payload_at), "payload authentication failed"},
      {"a payload bit", changed(good.size() - 3), "payload authentication failed"},
      {"cut in the last chunk", Bytes(good.begin(), good.end() - 1),
       "payload authentication failed"},
      {"cut after the first chunk",
       Bytes(good.begin(),
             good.begin() + static_cast<std::ptrdiff_t>(payload_at + 16 + kChunkSize + kTagSize)),
       "payload authentication failed"},
      {"cut inside the nonce",
       Bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(payload_at + 5)),
       "payload nonce is truncated"},
      {"no payload at all",
       Bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(payload_at + 16)),
       "payload is truncated"},
      {"one byte appended",
       [&] {
         Bytes b = good;
         b.push_back(0);
         return b;
       }(),
       "payload authentication failed"},
      {"armoured", as_bytes("-----BEGIN AGE ENCRYPTED FILE-----\n"), "unknown format or version"},
  };
  for (const auto& c : cases) {
    // That file is undamaged; only the key differs, so this case alone gets a new identity.
    const Key32 key =
        std::string_view(c.name) == "another identity" ? generate_identity() : identity;
    auto opened = decrypt(c.file, key);
    ASSERT_FALSE(opened) << c.name;
    EXPECT_EQ(opened.error(), c.reason) << c.name;
  }
}

TEST(SyncCoreAgeFileRandomInput, MutatedFilesFedInPiecesOpenOrGiveAReason) {
  testing::ByteMutator mutator(64);
  std::mt19937& random = mutator.random();
  const Key32 identity = generate_identity();
  // This identity comes second, so the opener also has to work through a foreign stanza that may
  // be damaged.
  const Key32 recipients[] = {public_key_of(generate_identity()), public_key_of(identity)};
  const Bytes sample = *encrypt(pattern(kChunkSize + 300), recipients);
  for (int round = 0; round < 500; ++round) {
    // Half the rounds damage the header at the front.
    const Bytes file = mutator.mutate(sample, round % 2 ? sample.size() : 400);
    Opener opener(identity);
    Bytes out;
    AgeResult<void> result;
    // From 1 to 90000 bytes, on both sides of the 65552 of a sealed chunk, so some rounds open
    // chunks directly from the piece and others join them from several.
    const std::size_t piece = 1 + random() % 90000;
    for (std::size_t pos = 0; pos < file.size() && result; pos += piece)
      result = opener.write(ByteView(file).subspan(pos, std::min(piece, file.size() - pos)), out);
    if (result) result = opener.finish(out);
    // A mutated file may still open, but then it must give all 65836 bytes. Otherwise the failure
    // must carry a text.
    if (result)
      EXPECT_EQ(out.size(), kChunkSize + 300) << round;
    else
      EXPECT_FALSE(result.error().empty()) << round;
  }
}

// Chunks opened through a runner, here one at a time from the last to the
// first, give what opening them in order gives: the plaintext, or the same
// reason with the same plaintext before it.
TEST(SyncCoreAgeFile, OpeningChunksThroughARunnerGivesWhatOpeningThemInOrderGives) {
  const Key32 identity = generate_identity();
  const Key32 recipients[] = {public_key_of(identity)};
  // Hands out ranges of one chunk, the highest index first. A chunk opened with the stream's
  // running counter instead of its own index would get the wrong nonce here. For n = 0 the loop
  // does no work.
  const PartRunner backwards = [](std::size_t n, const auto& work) {
    for (std::size_t i = n; i-- > 0;)
      work(i, i + 1);
  };
  // Returns the plaintext along with the reason, so that what was released before a failure is
  // compared too. An empty reason means success.
  auto in_order = [&](ByteView file) {
    Opener opener(identity);
    Bytes out;
    auto done = opener.write(file, out);
    if (done) done = opener.finish(out);
    return std::pair(done ? std::string() : done.error(), out);
  };
  // Splits the file where the caller says. At the end of the nonce the runner is used; earlier
  // than that the header is still incomplete and finish_with() falls back to write() and finish().
  auto through_runner = [&](ByteView file, std::size_t header_bytes) {
    Opener opener(identity);
    Bytes out;
    auto done = opener.write(file.first(header_bytes), out);
    if (done) done = opener.finish_with(file.subspan(header_bytes), out, backwards);
    return std::pair(done ? std::string() : done.error(), out);
  };
  constexpr std::size_t kSealedChunk = kChunkSize + kTagSize;
  for (std::size_t size : kSizes) {
    SCOPED_TRACE(size);
    const Bytes sealed = *encrypt(pattern(size), recipients);
    const std::size_t header_bytes = parse_header(sealed)->payload_start + 16;
    std::vector<std::pair<std::string, Bytes>> files = {{"whole", sealed}};
    // Makes one copy per chunk with the first byte of that chunk flipped. An empty plaintext still
    // has one chunk, and there the byte belongs to its tag.
    for (std::size_t chunk = 0; chunk * kSealedChunk + header_bytes < sealed.size(); ++chunk) {
      Bytes damaged = sealed;
      damaged[header_bytes + chunk * kSealedChunk] ^= 1;
      files.emplace_back("chunk " + std::to_string(chunk) + " damaged", damaged);
    }
    // The cuts fall inside a tag, past it, or take a whole sealed chunk. For kChunkSize + 1 the
    // last chunk is 17 bytes, so cutting 17 removes exactly that chunk and leaves a file ending on
    // a full one. The test below skips cuts that would reach into the header or leave no payload.
    for (std::size_t cut : {1u, 15u, 17u, 65552u})
      if (sealed.size() - header_bytes > cut)
        files.emplace_back("cut by " + std::to_string(cut),
                           Bytes(sealed.begin(), sealed.end() - static_cast<std::ptrdiff_t>(cut)));
    for (const auto& [name, file] : files) {
      SCOPED_TRACE(name);
      const auto expected = in_order(file);
      EXPECT_EQ(through_runner(file, header_bytes), expected);
      // A runner that is not ready for the header yet takes the same path.
      EXPECT_EQ(through_runner(file, header_bytes / 2), expected);
      // decrypt() returns no plaintext with an error, so after a failure only the reason can be
      // compared.
      auto whole = decrypt(file, identity, backwards);
      EXPECT_EQ(whole ? std::string() : whole.error(), expected.first);
      if (whole) {
        EXPECT_EQ(*whole, expected.second);
      }
    }
  }
}

// --- against Debian's age ---------------------------------------------------

class SyncCoreAgeInterop : public ::testing::Test {
protected:
  // Runs before each test of the fixture. Both programs are required, since age-keygen makes the
  // keys for tests that then run age.
  void SetUp() override {
    if (!program_installed(kAge) || !program_installed(kAgeKeygen))
      VORMA_SKIP_MISSING("age and age-keygen are not installed");
  }

  // An identity made by age-keygen, and its secret read here.
  Key32 keygen_identity(const fs::path& file) {
    // The checks here are EXPECT and not ASSERT, because ASSERT returns without a value and this
    // function returns a key. After a failure the test goes on with a default key and is already
    // marked as failed.
    auto ran = run_program(kAgeKeygen, {"-o", file.string()}, dir.path());
    EXPECT_EQ(ran.exit_code, 0) << ran.err;
    std::istringstream lines(vorma::testing::read_file(file));
    std::string line;
    // The file also has comment lines, among them the public key, so the first line with the
    // identity prefix is taken.
    while (std::getline(lines, line))
      if (line.starts_with("AGE-SECRET-KEY-")) {
        auto secret = parse_identity(line);
        EXPECT_TRUE(secret) << line;
        return secret.value_or(Key32{});
      }
    ADD_FAILURE() << "no identity in " << file;
    return {};
  }

  // GoogleTest builds a new fixture for every test, so no files pass from one test to another.
  vorma::testing::TempFolder dir{"vorma-age-interop"};
};

TEST_F(SyncCoreAgeInterop, AgeKeygenIdentitiesReadAsSecretsWithTheRecipientItPrints) {
  const fs::path file = dir.path() / "key.txt";
  const Key32 secret = keygen_identity(file);
  // The recipient is derived here from the secret alone and looked up in age-keygen's own comment,
  // which checks the key derivation and the text form together.
  const std::string written = vorma::testing::read_file(file);
  EXPECT_NE(written.find("# public key: " + recipient_text(public_key_of(secret))),
            std::string::npos)
      << written;
}

TEST_F(SyncCoreAgeInterop, AgeOpensWhatIsSealedHere) {
  const fs::path key = dir.path() / "key.txt";
  const Key32 secret = keygen_identity(key);
  // The key age is given belongs to the second recipient, so age must also accept and pass over
  // the first stanza written here.
  const Key32 recipients[] = {public_key_of(generate_identity()), public_key_of(secret)};
  for (std::size_t size : kSizes) {
    const Bytes plaintext = pattern(size, static_cast<unsigned>(size));
    const fs::path in = dir.path() / "sealed.age";
    const fs::path out = dir.path() / "opened.bin";
    vorma::testing::write_file(in, as_text(*encrypt(plaintext, recipients)));
    auto ran =
        run_program(kAge, {"-d", "-i", key.string(), "-o", out.string(), in.string()}, dir.path());
    ASSERT_EQ(ran.exit_code, 0) << size << ": " << ran.err;
    EXPECT_EQ(vorma::testing::read_file(out), as_text(plaintext)) << size;
    // Removed so that the next size cannot be compared with output left from this one.
    fs::remove(out);
  }
}

TEST_F(SyncCoreAgeInterop, WhatAgeSealsOpensHere) {
  const Key32 secret = generate_identity();
  const std::string recipient = recipient_text(public_key_of(secret));
  const std::string other = recipient_text(public_key_of(generate_identity()));
  for (std::size_t size : kSizes) {
    const Bytes plaintext = pattern(size, static_cast<unsigned>(size) + 7);
    const fs::path in = dir.path() / "plain.bin";
    const fs::path out = dir.path() / "sealed.age";
    vorma::testing::write_file(in, as_text(plaintext));
    // Does nothing in the first round; later it clears the previous size's file, so what is opened
    // below was made by this run of age.
    fs::remove(out);
    // The other recipient goes first, so the stanza for `secret` is not the first one the opener
    // tries.
    auto ran = run_program(kAge, {"-r", other, "-r", recipient, "-o", out.string(), in.string()},
                           dir.path());
    ASSERT_EQ(ran.exit_code, 0) << size << ": " << ran.err;
    auto opened = decrypt(as_bytes(vorma::testing::read_file(out)), secret);
    ASSERT_TRUE(opened) << size << ": " << opened.error();
    EXPECT_EQ(*opened, plaintext) << size;
  }
}

} // namespace
} // namespace vorma::sync::age
