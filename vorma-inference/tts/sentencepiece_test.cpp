/*
 * Tests the tokenizer from wire bytes to ids. Models are written as protobuf by the test helpers,
 * built with the real builder and then encoded or inspected, so these cases exercise the reader as
 * well. Two tables drive the larger suites, one of texts with their expected ids and one of broken
 * files with their exact messages; the wire functions and the byte-piece parser are also called
 * directly. Expected ids rest on one layout: a case's own pieces come first, numbered from 0, and
 * the 256 byte pieces follow in byte order.
 */
#include "vorma-inference/tts/sentencepiece.h"

#include <cmath>
#include <limits>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "vorma-inference/tts/testing/sentencepiece_proto.h"

namespace vorma::inference::tts {
namespace {

using namespace vorma::inference::tts::testing;
using Ids = std::vector<std::uint32_t>;
using namespace std::string_literals;

// A failed build is recorded with EXPECT because ASSERT needs a void function, and an empty model
// is returned so the caller can go on to its own comparison.
SentencePieceModel build(const std::vector<ProtoPiece>& pieces) {
  auto model = build_sentencepiece_model(model_proto_with_bytes(pieces));
  EXPECT_TRUE(model) << model.error().display();
  return model ? std::move(*model) : SentencePieceModel{};
}

// The ids of the byte pieces a model made by `build` gives to each byte.
Ids bytes_of(std::size_t own_pieces, std::string_view text) {
  Ids ids;
  // The cast through uint8_t matters where char is signed: the marker's first byte 0xE2 must count
  // as 226, not as a negative number. With one own piece the marker's bytes E2 96 81 become ids
  // 227, 151 and 130.
  for (char c : text)
    ids.push_back(static_cast<std::uint32_t>(own_pieces + static_cast<std::uint8_t>(c)));
  return ids;
}

Ids join(std::initializer_list<Ids> parts) {
  Ids out;
  for (const auto& part : parts)
    out.insert(out.end(), part.begin(), part.end());
  return out;
}

std::string repeat(std::string_view bytes, int times) {
  std::string out;
  for (int k = 0; k < times; ++k)
    out.append(bytes);
  return out;
}

struct EncodeCase {
  const char* name;
  std::vector<ProtoPiece> pieces;
  std::string text;
  Ids want;
};
// GoogleTest finds this through the argument's namespace; a failure then prints the case's name
// instead of a dump of its bytes.
void PrintTo(const EncodeCase& c, std::ostream* os) { *os << c.name; }

class Encode : public ::testing::TestWithParam<EncodeCase> {};

TEST_P(Encode, GivesTheBestScoringSegmentation) {
  const auto& c = GetParam();
  const SentencePieceModel model = build(c.pieces);
  EXPECT_EQ(sentencepiece_encode(model, c.text), c.want);
}

// Totals decide the wanted ids. In BestTotalNotLongestMatch pieces 1 and 2 give -1 + -1 = -2,
// against -10 + -1 = -11 for the longer start. In the tie case both splits give -4, and piece 3
// stays because it starts at character 1 and is tried before "b" at character 2. In the fallback
// cases the bytes total 9.5 - 30 = -20.5, below -20, or 10.5 - 30 = -19.5, above it. A NaN taken
// as the lowest score would make the fallback total NaN, which never compares greater.
INSTANTIATE_TEST_SUITE_P(
    Tokenizer, Encode,
    ::testing::Values(
        EncodeCase{"MarkedPieceBeatsMarkerPlusLetter",
                   {{"\u2581a", -1}, {"\u2581", -3}, {"a", -3}},
                   "a",
                   {0}},
        EncodeCase{"EmptyTextIsTheMarkerPiece", {{"x", -1}, {"\u2581", -2}}, "", {1}},
        EncodeCase{"EmptyTextWithoutMarkerPieceIsItsBytes", {{"x", -1}}, "", bytes_of(1, "\u2581")},
        EncodeCase{"SpacesBecomeMarkers",
                   {{"\u2581a", -1}, {"\u2581b", -1}, {"\u2581", -3}, {"a", -3}, {"b", -3}},
                   "a b",
                   {0, 1}},
        EncodeCase{"TwoSpacesKeepBothMarkers",
                   {{"\u2581a", -1}, {"\u2581b", -1}, {"\u2581", -3}},
                   "a  b",
                   {0, 2, 1}},
        EncodeCase{"TabIsNotAMarker",
                   {{"\u2581a", -1}, {"\u2581b", -1}, {"b", -2}},
                   "a\tb",
                   join({{0}, bytes_of(3, "\t"), {2}})},
        EncodeCase{
            "LineEndAndCaseStay", {{"\u2581A", -1}, {"\u2581a", -1}, {"\n", -1}}, "A\n", {0, 2}},
        EncodeCase{"EmojiFallsBackToItsFourBytes",
                   {{"\u2581", -1}},
                   "\U0001F600",
                   join({{0}, bytes_of(1, "\U0001F600")})},
        EncodeCase{"LongerPieceCoveringTheEmojiWins",
                   {{"\u2581", -1}, {"\u2581\U0001F600", -2}},
                   "\U0001F600",
                   {1}},
        EncodeCase{"WithoutAnyMarkerPieceSpacesAreBytes",
                   {{"a", -1}, {"b", -1}},
                   "a b",
                   join({bytes_of(2, "\u2581"), {0}, bytes_of(2, "\u2581"), {1}})},
        EncodeCase{"BestTotalNotLongestMatch",
                   {{"\u2581ab", -10}, {"\u2581a", -1}, {"bc", -1}, {"c", -1}, {"\u2581", -5}},
                   "abc",
                   {1, 2}},
        EncodeCase{"TieGoesToTheLastPieceStartingEarliest",
                   {{"\u2581a", -2}, {"b", -2}, {"\u2581", -2}, {"ab", -2}},
                   "ab",
                   {2, 3}},
        // Falling back costs (the lowest score, -20) + -10 after the marker:
        // with a marker above 10 it beats the lowest piece itself.
        EncodeCase{"PieceWhenFallbackCostsMore", {{"\u2581", 9.5f}, {"\u2581z", -20}}, "z", {1}},
        EncodeCase{"ByteFallbackWhenItCostsLess",
                   {{"\u2581", 10.5f}, {"\u2581z", -20}},
                   "z",
                   join({{0}, bytes_of(2, "z")})},
        EncodeCase{
            "NanScoreIsNotTheLowest",
            {{"\u2581", 10.5f}, {"\u2581z", -20}, {"r", std::numeric_limits<float>::quiet_NaN()}},
            "z",
            join({{0}, bytes_of(3, "z")})},
        EncodeCase{"DuplicatedPieceEncodesToTheLaterId",
                   {{"\u2581", -1}, {"ab", -1}, {"ab", -1}},
                   "ab",
                   {0, 2}},
        EncodeCase{"UserDefinedPieceIsNeverProduced",
                   {{"\u2581hi", 0, kPieceUserDefined}, {"\u2581", -1}, {"h", -1}, {"i", -1}},
                   "hi",
                   {1, 2, 3}},
        EncodeCase{"PieceWithoutTypeIsNormal", {{"\u2581hi", -1, std::nullopt}}, "hi", {0}},
        EncodeCase{"InvalidUtf8InTextIsOneReplacementCharacter",
                   {{"\u2581", -1}},
                   "\xFF",
                   join({{0}, bytes_of(1, "\uFFFD")})}),
    [](const auto& info) { return std::string(info.param.name); });

struct BuildErrorCase {
  const char* name;
  std::string bytes;
  std::string message;
};
void PrintTo(const BuildErrorCase& c, std::ostream* os) { *os << c.name; }

class BuildError : public ::testing::TestWithParam<BuildErrorCase> {};

TEST_P(BuildError, ReportsTheFirstFault) {
  const auto& c = GetParam();
  auto model = build_sentencepiece_model(c.bytes);
  // Without this stop the lines below would read error() from a model that was built.
  ASSERT_FALSE(model);
  EXPECT_EQ(model.error().kind, InferenceErrorKind::ModelLoad);
  EXPECT_EQ(model.error().message, c.message);
}

std::string with_pieces(std::vector<ProtoPiece> pieces) { return model_proto_with_bytes(pieces); }

std::string without_byte(int value) {
  auto pieces = byte_pieces();
  // Erasing by index removes the right piece because byte_pieces lists them in byte order.
  pieces.erase(pieces.begin() + value);
  return model_proto(pieces);
}

// A valid model followed by one more piece whose message is `message`, with
// a valid piece after it so that the buffer runs on past the broken piece.
std::string with_broken_piece(std::string_view message) {
  std::string bytes = with_pieces({});
  put_length_delimited(bytes, 1, message);
  // If the reader looked beyond the broken piece's own length, it would take these bytes as the
  // missing text or score instead of reporting a fault.
  put_length_delimited(bytes, 1, piece_message({"tail", 0}));
  return bytes;
}

std::string piece_with_long_text() {
  std::string message;
  // Key and length are written apart so that the length can disagree with the text: 10 bytes
  // promised, 3 given.
  put_key(message, 1, kWireLengthDelimited);
  put_varint(message, 10);
  message += "abc";
  return message;
}

std::string piece_with_short_score() {
  std::string message;
  put_length_delimited(message, 1, "abc");
  put_key(message, 2, kWireFixed32);
  message += "\x01\x02";
  return message;
}

// The model in front is complete, so the added field is the only fault. What follows the key is
// written as is, which lets a case give a length or varint that stops short.
std::string top_level(std::uint64_t field, std::uint32_t wire, std::string_view rest) {
  std::string bytes = with_pieces({});
  put_key(bytes, field, wire);
  bytes.append(rest);
  return bytes;
}

// "\x0F" is a key of 15, field 1 with wire type 7, and "\x18\x80" is the type key 24 with a varint
// that promises another byte. "\x05\x0A" claims 5 bytes and gives 1. The huge length is 2^64 - 1,
// which added to the position would wrap to a small number. In the byte-piece cases the full set
// of byte pieces is there too, yet the malformed one fails the build, since it is parsed when it
// is met.
INSTANTIATE_TEST_SUITE_P(
    Tokenizer, BuildError,
    ::testing::Values(
        BuildErrorCase{"Empty", "", "tokenizer.model has no pieces"},
        BuildErrorCase{"OnlyOtherFields",
                       [] {
                         // Fields 2 and 3 are skipped whole, so reading succeeds and it is the
                         // empty list that is refused.
                         std::string bytes;
                         put_length_delimited(bytes, 2, "trainer");
                         put_length_delimited(bytes, 3, "normaliser");
                         return bytes;
                       }(),
                       "tokenizer.model has no pieces"},
        BuildErrorCase{"TruncatedVarintValue", top_level(7, kWireVarint, "\x80"),
                       "tokenizer.model: truncated varint"},
        BuildErrorCase{"OverlongVarint", top_level(7, kWireVarint, repeat("\xFF", 10) + "\x01"),
                       "tokenizer.model: varint overlong"},
        BuildErrorCase{"WireType3", top_level(7, 3, ""),
                       "tokenizer.model: unsupported wire type 3"},
        BuildErrorCase{"WireType4", top_level(7, 4, ""),
                       "tokenizer.model: unsupported wire type 4"},
        BuildErrorCase{"WireType7InPiece", with_broken_piece("\x0F"),
                       "tokenizer.model: unsupported wire type 7"},
        BuildErrorCase{"PiecesFieldRunsPastTheEnd", top_level(1, kWireLengthDelimited, "\x05\x0A"),
                       "tokenizer.model: truncated length-delimited field"},
        BuildErrorCase{"OtherFieldRunsPastTheEnd", top_level(4, kWireLengthDelimited, "\x05\x0A"),
                       "tokenizer.model: truncated length-delimited field"},
        BuildErrorCase{
            "HugeLengthDoesNotWrap",
            top_level(1, kWireLengthDelimited, "\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\x01"),
            "tokenizer.model: truncated length-delimited field"},
        BuildErrorCase{"PieceTextRunsPastThePiece", with_broken_piece(piece_with_long_text()),
                       "tokenizer.model: truncated length-delimited field"},
        BuildErrorCase{"ScoreRunsPastThePiece", with_broken_piece(piece_with_short_score()),
                       "tokenizer.model: truncated fixed32"},
        BuildErrorCase{"TypeVarintRunsPastThePiece", with_broken_piece("\x18\x80"),
                       "tokenizer.model: truncated varint"},
        BuildErrorCase{"MissingByte7F", without_byte(0x7F),
                       "tokenizer lacks full byte-fallback coverage"},
        BuildErrorCase{"MissingByte00", without_byte(0x00),
                       "tokenizer lacks full byte-fallback coverage"},
        BuildErrorCase{"ByteTooLarge", with_pieces({{"<0x100>", 0, kPieceByte}}),
                       "byte piece <0x100>: number too large to fit in target type"},
        BuildErrorCase{"ByteNotHex", with_pieces({{"<0xZZ>", 0, kPieceByte}}),
                       "byte piece <0xZZ>: invalid digit found in string"},
        BuildErrorCase{"ByteWithoutDigits", with_pieces({{"<0x>", 0, kPieceByte}}),
                       "byte piece <0x>: cannot parse integer from empty string"},
        BuildErrorCase{"ByteWithoutPrefix", with_pieces({{"<41>", 0, kPieceByte}}),
                       "bad byte piece <41>"}),
    [](const auto& info) { return std::string(info.param.name); });

struct BytePieceCase {
  std::string text;
  std::optional<int> value;
  std::string message;
};

TEST(Tokenizer, ParsesBytePiecesAsTheNumberReaderDoes) {
  // Leading zeros and one plus sign are taken; a minus or a space is not a digit. "<0x1FFZ>"
  // passes 255 at its second F, so the Z is not reached. "<0x" has 3 characters, one short of the
  // smallest form.
  const std::vector<BytePieceCase> cases = {
      {"<0x41>", 0x41, ""},
      {"<0xff>", 0xFF, ""},
      {"<0x0041>", 0x41, ""},
      {"<0x+7f>", 0x7F, ""},
      {"<0x0>", 0, ""},
      {"<0x+>", std::nullopt, "byte piece <0x+>: invalid digit found in string"},
      {"<0x-1>", std::nullopt, "byte piece <0x-1>: invalid digit found in string"},
      {"<0x4 >", std::nullopt, "byte piece <0x4 >: invalid digit found in string"},
      {"<0x1FFZ>", std::nullopt, "byte piece <0x1FFZ>: number too large to fit in target type"},
      {"<0x", std::nullopt, "bad byte piece <0x"},
      {"<0x41", std::nullopt, "bad byte piece <0x41"},
      {"0x41>", std::nullopt, "bad byte piece 0x41>"},
  };
  for (const auto& c : cases) {
    auto value = parse_byte_piece(c.text);
    if (c.value) {
      ASSERT_TRUE(value) << c.text << ": " << value.error().message;
      EXPECT_EQ(*value, *c.value) << c.text;
    } else {
      ASSERT_FALSE(value) << c.text;
      EXPECT_EQ(value.error().message, c.message);
    }
  }
}

TEST(Tokenizer, ReadsVarintsOfUpToTenBytes) {
  struct Case {
    std::string bytes;
    std::optional<std::uint64_t> value;
    std::size_t end;
    std::string message;
  };
  // The s suffix keeps a lone zero byte, which a plain literal would lose. Nine FF bytes fill 63
  // bits and the tenth adds bit 63, giving 2^64 - 1; a tenth byte of 02 holds only bit 64, which
  // is shifted out and leaves 0. In the second "\x7F" row the 05 is not touched, as 7F has no
  // continuation bit.
  const std::vector<Case> cases = {
      {"\x00"s, 0, 1, ""},
      {"\x96\x01", 150, 2, ""},
      {"\x7F\x05", 127, 1, ""},
      {repeat("\xFF", 9) + "\x01", ~std::uint64_t{0}, 10, ""},
      {repeat("\xFF", 9) + "\x7F", ~std::uint64_t{0}, 10, ""}, // only the tenth's lowest bit
      {repeat("\x80", 9) + "\x02", 0, 10, ""},
      {repeat("\x80", 10), std::nullopt, 0, "varint overlong"},
      {"\x80\x80", std::nullopt, 0, "truncated varint"},
      {"", std::nullopt, 0, "truncated varint"},
  };
  for (const auto& c : cases) {
    std::size_t position = 0;
    auto value = read_proto_varint(c.bytes, position);
    if (c.value) {
      ASSERT_TRUE(value) << value.error().message;
      EXPECT_EQ(*value, *c.value);
      EXPECT_EQ(position, c.end);
    } else {
      ASSERT_FALSE(value);
      EXPECT_EQ(value.error().message, c.message);
    }
  }
}

TEST(Tokenizer, SkipsFieldsByWireType) {
  struct Case {
    std::uint32_t wire;
    std::string bytes;
    std::size_t end; // 0 with a message
    std::string message;
  };
  // For wire type 2 the end counts the length byte as well: 1 + 2 = 3, with the z left over. Wire
  // type 5 moves 4 bytes even in an empty buffer.
  const std::vector<Case> cases = {
      {0, "\x96\x01\x00"s, 2, ""},
      {1, "\x01", 8, ""}, // past the end, not checked
      {5, "", 4, ""},
      {2, "\x02xyz", 3, ""},
      {2, "\x04xyz", 0, "truncated length-delimited field"},
      {2, "", 0, "truncated varint"},
      {3, "", 0, "unsupported wire type 3"},
      {6, "", 0, "unsupported wire type 6"},
  };
  for (const auto& c : cases) {
    std::size_t position = 0;
    auto skipped = skip_proto_field(c.bytes, position, c.wire);
    if (c.message.empty()) {
      ASSERT_TRUE(skipped) << c.wire << ": " << skipped.error().message;
      EXPECT_EQ(position, c.end) << c.wire;
    } else {
      ASSERT_FALSE(skipped) << c.wire;
      EXPECT_EQ(skipped.error().message, c.message);
    }
  }
}

TEST(Tokenizer, ReadsPieceFieldsAndSkipsTheRest) {
  std::string strange;
  put_length_delimited(strange, 1, "first");
  put_length_delimited(strange, 1, "x\xFFy"); // replaces the first; invalid byte
  put_key(strange, 2, kWireVarint);           // the score under another wire type: skipped
  put_varint(strange, 7);
  put_length_delimited(strange, 9, "unknown");
  // Type 4 is neither 1 nor 6, so the piece becomes Other and its text stays out of the index.
  put_key(strange, 3, kWireVarint);
  put_varint(strange, 4);

  std::string bytes;
  put_length_delimited(bytes, 2, "trainer spec");
  put_length_delimited(bytes, 1, strange);
  put_length_delimited(bytes, 1, piece_message({"<0x41>", 0, kPieceByte})); // later duplicate
  // An unknown field with a full fixed32 value: skipping must move exactly the four bytes of
  // "abcd" for the next piece to be found.
  put_key(bytes, 3, kWireFixed32);
  bytes += "abcd";
  std::vector<ProtoPiece> rest{{"\u2581longer", -0.25f}, {"n", -7.5f}, {"u", -100, kPieceUnused}};
  append_byte_pieces(rest);
  bytes += model_proto(rest);
  // An unknown top-level field whose value runs past the end ends the file.
  put_key(bytes, 12, kWireFixed64);
  bytes += "\x01\x02\x03";

  auto model = build_sentencepiece_model(bytes);
  ASSERT_TRUE(model) << model.error().display();
  // The two pieces written by hand, the three of rest, then the 256 byte pieces, which therefore
  // begin at id 5.
  ASSERT_EQ(model->pieces.size(), 2u + 3u + 256u);
  EXPECT_EQ(model->pieces[0].text, "x\uFFFDy");
  EXPECT_EQ(model->pieces[0].score, 0.0f);
  EXPECT_EQ(model->pieces[0].kind, PieceKind::Other);
  EXPECT_EQ(model->pieces[1].kind, PieceKind::Byte);
  EXPECT_EQ(model->pieces[2].score, -0.25f);
  EXPECT_EQ(model->pieces[4].kind, PieceKind::Other);
  // Byte 0x41 was first given to id 1 and then overwritten by id 5 + 65 = 70.
  EXPECT_EQ(model->byte_ids[0x41], 5u + 0x41) << "a later piece for the same byte wins";
  EXPECT_EQ(model->byte_ids[0x42], 5u + 0x42);
  EXPECT_EQ(model->index.size(), 2u) << "normal pieces only";
  // The marker's 3 bytes plus 6 letters make 9: longest counts bytes, not characters.
  EXPECT_EQ(model->longest, std::string("\u2581longer").size());
  // The unused piece's -100 does not count, because only Normal pieces are weighed.
  EXPECT_EQ(model->lowest_score, -7.5f);
}

TEST(Tokenizer, PieceEndsAtAFieldRunningPastIt) {
  std::string message = piece_message({"ok", -2});
  put_key(message, 9, kWireFixed32); // four bytes promised, one given
  message += "\x01";
  std::string bytes;
  put_length_delimited(bytes, 1, message);
  bytes += model_proto(byte_pieces());
  auto model = build_sentencepiece_model(bytes);
  ASSERT_TRUE(model) << model.error().display();
  EXPECT_EQ(model->pieces[0].text, "ok");
  // One piece of its own and 256 for the bytes. The overrun stays inside the first piece's
  // message, because the outer reader goes on from the declared length.
  EXPECT_EQ(model->pieces.size(), 257u) << "the next piece is read after the broken one";
}

TEST(Tokenizer, WithoutNormalPiecesEveryCharacterIsBytes) {
  auto model = build_sentencepiece_model(model_proto(byte_pieces()));
  ASSERT_TRUE(model) << model.error().display();
  EXPECT_EQ(model->longest, 1u);
  // No Normal score has lowered the starting infinity. Infinity minus 10 is still infinity, which
  // beats the unreached -infinity, so each character is linked as a fallback.
  EXPECT_TRUE(std::isinf(model->lowest_score) && model->lowest_score > 0);
  // With no own pieces a byte's id is its value, and both markers are spelled out in 3 bytes each.
  EXPECT_EQ(sentencepiece_encode(*model, "a b"), bytes_of(0, "\u2581a\u2581b"));
}

} // namespace
} // namespace vorma::inference::tts
