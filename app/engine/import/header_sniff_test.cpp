#include "app/engine/import/header_sniff.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>

#include "app/engine/import/decoder.h"
#include "app/engine/import_batch.h"
#include "vorma-core/testing/log_capture.h"
#include "vorma-core/testing/temp_dir.h"

namespace vorma::app::engine {
namespace {

using Kind = SniffedContainer::Kind;
using namespace std::string_literals;

struct SniffCase {
  const char* name;
  std::string header;
  SniffedContainer expected;
};

std::string ftyp(std::string_view brand) { return "\0\0\0\x18"s + "ftyp" + std::string(brand); }

class SniffTable : public ::testing::TestWithParam<SniffCase> {};

TEST_P(SniffTable, NamesTheContainer) {
  const SniffCase& c = GetParam();
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(c.header.data());
  EXPECT_EQ(sniff_container({bytes, c.header.size()}), c.expected) << c.name;
}

const SniffedContainer kUnknown{};

INSTANTIATE_TEST_SUITE_P(
    HeaderSniff, SniffTable,
    ::testing::Values(
        SniffCase{"caf", "caff\0\1\0\0"s, {Kind::NotDecoded, "Core Audio Format (CAF)"}},
        SniffCase{"caf_cut_short", "caf", kUnknown},
        SniffCase{"heic", ftyp("heic") + "\0\0\0\0mif1"s, {Kind::NotDecoded, "HEIF image"}},
        SniffCase{"heif_mif1", ftyp("mif1"), {Kind::NotDecoded, "HEIF image"}},
        SniffCase{"heif_msf1", ftyp("msf1"), {Kind::NotDecoded, "HEIF image"}},
        SniffCase{"avif", ftyp("avif"), {Kind::NotDecoded, "AVIF image"}},
        SniffCase{"avis", ftyp("avis"), {Kind::NotDecoded, "AVIF image"}},
        SniffCase{"isom", ftyp("isom"), {Kind::Decoded, "MPEG-4"}},
        SniffCase{"dash", ftyp("dash"), {Kind::Decoded, "MPEG-4"}},
        SniffCase{"quicktime", ftyp("qt  "), {Kind::Decoded, "MPEG-4"}},
        SniffCase{"m4a", ftyp("M4A "), {Kind::Decoded, "MPEG-4"}},
        SniffCase{"m4v", ftyp("M4V "), {Kind::Decoded, "MPEG-4"}},
        SniffCase{"other_brand", ftyp("3gp4"), kUnknown},
        SniffCase{"brand_cut_short", "\0\0\0\x18"s + "ftypis", kUnknown},
        SniffCase{"id3", "ID3\x04\0\0"s, {Kind::Decoded, "MP3"}},
        SniffCase{"matroska", "\x1A\x45\xDF\xA3\x01"s, {Kind::Decoded, "Matroska"}},
        SniffCase{"matroska_cut_short", "\x1A\x45\xDF", kUnknown},
        SniffCase{"ogg", "OggS\0\2"s, {Kind::Decoded, "Ogg"}},
        SniffCase{"flac", "fLaC\0\0\0\x22"s, {Kind::Decoded, "FLAC"}},
        SniffCase{"wav", "RIFF\x24\0\0\0WAVEfmt "s, {Kind::Decoded, "WAV"}},
        SniffCase{"riff_avi", "RIFF\x24\0\0\0AVI LIST"s, kUnknown},
        SniffCase{"riff_cut_short", "RIFF\x24\0\0\0"s, kUnknown},
        SniffCase{"amr", "#!AMR\n"s, {Kind::NotDecoded, "AMR"}},
        SniffCase{"amr_cut_short", "#!AM", kUnknown},
        SniffCase{"asf",
                  "\x30\x26\xB2\x75\x8E\x66\xCF\x11\xA6\xD9"s,
                  {Kind::NotDecoded, "Windows Media (ASF)"}},
        SniffCase{"aiff", "FORM\0\0\x10\0AIFFCOMM"s, {Kind::NotDecoded, "AIFF"}},
        SniffCase{"aifc", "FORM\0\0\x10\0AIFCFVER"s, {Kind::NotDecoded, "AIFF"}},
        SniffCase{"iff_other",
                  "FORM\0\0\x10\0"
                  "8SVX"s,
                  kUnknown},
        SniffCase{"adts_mpeg4", "\xFF\xF1\x50\x80"s, {Kind::Decoded, "AAC"}},
        SniffCase{"adts_mpeg2", "\xFF\xF9\x50\x80"s, {Kind::Decoded, "AAC"}},
        SniffCase{"mp3_sync", "\xFF\xFB\x90\x64"s, {Kind::Decoded, "MP3"}},
        SniffCase{"mp3_sync_low", "\xFF\xE0"s, {Kind::Decoded, "MP3"}},
        SniffCase{"no_sync", "\xFF\xD0\0\0"s, kUnknown}, SniffCase{"one_byte", "\xFF", kUnknown},
        SniffCase{"empty", "", kUnknown}, SniffCase{"text", "hello, this is a note", kUnknown}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(HeaderSniffSentence, EachKindHasItsSentence) {
  const std::string formats(kSupportedFormatsSentence);
  EXPECT_EQ(formats.size(), 104u);
  EXPECT_EQ(unreadable_sentence({Kind::Decoded, "MPEG-4"}, "cut.mp4"),
            "This file could not be read. It may be incomplete or damaged.");
  EXPECT_EQ(unreadable_sentence({Kind::NotDecoded, "AIFF"}, "a.wav"),
            "Unsupported file: AIFF. " + formats);
  EXPECT_EQ(unreadable_sentence({}, "notes.txt"), "Unsupported file. " + formats);
  // A file that names a format we read is not told that we read it.
  EXPECT_EQ(unreadable_sentence({}, "call.mp3"),
            "This file couldn't be read. It may be damaged or not really an MP3 file.");
}

TEST(HeaderSniffSentence, AnImportableExtensionNamesItsFormat) {
  const std::string formats(kSupportedFormatsSentence);
  struct Case {
    const char* path;
    std::string sentence;
  };
  const auto damaged = [](std::string_view format) {
    return fmt::format("This file couldn't be read. It may be damaged or not really {} file.",
                       format);
  };
  for (const Case& c : {
           Case{"a.wav", damaged("a WAV")},
           Case{"a.MP3", damaged("an MP3")},
           Case{"a.m4a", damaged("an M4A")},
           Case{"dir.mkv/a.Flac", damaged("a FLAC")},
           Case{"a.ogg", damaged("an OGG")},
           Case{"a.aac", damaged("an AAC")},
           Case{"a.mov", damaged("a MOV")},
           Case{"a.mp4", damaged("an MP4")},
           Case{"a.mkv", damaged("an MKV")},
           Case{"a.aiff", "Unsupported file. " + formats},
           Case{"mp3", "Unsupported file. " + formats},
           Case{"a.", "Unsupported file. " + formats},
           Case{"a.wav.txt", "Unsupported file. " + formats},
       }) {
    EXPECT_EQ(unrecognised_file_sentence(c.path), c.sentence) << c.path;
  }
  // Every extension the import takes has its format's name.
  for (const std::string_view extension : kImportExtensions)
    EXPECT_TRUE(format_named_by_extension(fmt::format("x.{}", extension))) << extension;
}

TEST(HeaderSniffFile, ReadsTheFirstBytesAndLogsWhy) {
  vorma::testing::TempFolder dir("vorma-sniff");
  vorma::testing::LogCapture logs;
  const auto heic = dir.path() / "photo.heic";
  vorma::testing::write_file(heic, ftyp("heic") + std::string(4000, 'x'));
  EXPECT_EQ(unreadable_file_sentence(heic, "Invalid data"),
            "Unsupported file: HEIF image. " + std::string(kSupportedFormatsSentence));
  EXPECT_TRUE(logs.contains("import: HEIF image is not a container we decode: Invalid data"));

  const auto mp4 = dir.path() / "cut.mp4";
  vorma::testing::write_file(mp4, ftyp("isom"));
  EXPECT_EQ(unreadable_file_sentence(mp4, "moov atom not found"),
            "This file could not be read. It may be incomplete or damaged.");
  EXPECT_TRUE(logs.contains("import: probe failed on a MPEG-4 file: moov atom not found"));

  // A file that cannot be opened again counts as unrecognised.
  EXPECT_EQ(unreadable_file_sentence(dir.path() / "gone.wav", "No such file"),
            "This file couldn't be read. It may be damaged or not really a WAV file.");
  EXPECT_EQ(unreadable_file_sentence(dir.path() / "gone.txt", "No such file"),
            "Unsupported file. " + std::string(kSupportedFormatsSentence));
  EXPECT_TRUE(logs.contains("import: format probe failed, container unrecognised: No such file"));
}

} // namespace
} // namespace vorma::app::engine
