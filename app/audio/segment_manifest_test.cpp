/*
 * Checks the manifest text format, the strict reader, and the file handling around a resumed
 * recording, using real files in temporary folders. Most folder tests lay out the files a crash or
 * an earlier stretch would leave, make one call, then compare the manifest, the directory listing
 * or the captured log. Expected manifests are often built with the serializer itself, so the exact
 * layout is pinned separately by literal text in the serializer tests.
 */
#include "app/audio/segment_manifest.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "app/audio/meeting_folder.h"
#include "vorma-core/testing/log_capture.h"
#include "vorma-core/testing/temp_dir.h"

namespace vorma::app::audio {
namespace {

using vorma::testing::LogCapture;
using vorma::testing::read_file;
using vorma::testing::TempFolder;
using vorma::testing::write_file;

// The content is a dummy byte, since the code under test goes by file names and never decodes
// audio.
void touch(const std::filesystem::path& folder, std::initializer_list<std::string> names) {
  for (const auto& name : names)
    write_file(folder / name, "x");
}

// A failure is recorded and an empty string returned, so the calling test carries on to its own
// comparison.
std::string manifest_text(const std::vector<AudioSegment>& segments) {
  auto text = serialize_segment_manifest(segments);
  EXPECT_TRUE(text);
  return text.value_or("");
}

// The error message is evaluated only when the expectation fails, which is the only time an error
// exists to read.
std::vector<AudioSegment> manifest_of(const std::filesystem::path& folder) {
  auto segments = read_segment_manifest(read_file(folder / kManifestFile));
  EXPECT_TRUE(segments) << segments.error().message;
  return segments.value_or(std::vector<AudioSegment>{});
}

// Compares every byte, including the absence of a line break after the closing bracket.
TEST(SerializeSegmentManifest, WritesTheFixedLayout) {
  EXPECT_EQ(manifest_text({{"audio_0.mp3", 0.0}, {"audio.mp3", 62.5}}),
            "[\n"
            "  {\n"
            "    \"file\": \"audio_0.mp3\",\n"
            "    \"meetingTimeOffset\": 0.0\n"
            "  },\n"
            "  {\n"
            "    \"file\": \"audio.mp3\",\n"
            "    \"meetingTimeOffset\": 62.5\n"
            "  }\n"
            "]");
}

// 1.0 / 3.0 needs sixteen digits to read back as the same double, while 0.1 needs one. The two
// non-finite values share the text "null".
TEST(SerializeSegmentManifest, NumbersAreShortestWithWholeValuesKeepingAFraction) {
  const struct {
    double value;
    std::string text;
  } cases[] = {
      {0.0, "0.0"},
      {12.0, "12.0"},
      {3600.0, "3600.0"},
      {0.1, "0.1"},
      {1.0 / 3.0, "0.3333333333333333"},
      {-2.5, "-2.5"},
      {std::numeric_limits<double>::quiet_NaN(), "null"},
      {std::numeric_limits<double>::infinity(), "null"},
  };
  // The surrounding layout is fixed, so a mismatch can only come from the number.
  for (const auto& c : cases)
    EXPECT_EQ(manifest_text({{"a.mp3", c.value}}),
              "[\n  {\n    \"file\": \"a.mp3\",\n    \"meetingTimeOffset\": " + c.text + "\n  }\n]")
        << c.text;
}

// The name holds a quote, a backslash and a line break, each of which must be escaped to stay
// inside a JSON string. Exact equality after reading also covers the offset 1/3, which a rounded
// form would lose.
TEST(SerializeSegmentManifest, EscapesNamesAndRoundTrips) {
  const std::vector<AudioSegment> segments{{"a \"quoted\"\\name\n.mp3", 1.25},
                                           {"stretch é.mp3", 1.0 / 3.0}};
  const std::string text = manifest_text(segments);
  EXPECT_NE(text.find(R"("a \"quoted\"\\name\n.mp3")"), std::string::npos) << text;
  auto read = read_segment_manifest(text);
  ASSERT_TRUE(read) << read.error().message;
  EXPECT_EQ(*read, segments);
}

// Covers an integer offset, keys in reverse order, an ignored extra key with nested values, and
// both element forms in one array. An empty array is a valid manifest with no entries, not an
// error.
TEST(ReadSegmentManifest, AcceptsObjectsOrPairsWithAnyWhitespace) {
  const struct {
    const char* text;
    std::vector<AudioSegment> expected;
  } cases[] = {
      {R"([{"file":"a.mp3","meetingTimeOffset":0}])", {{"a.mp3", 0.0}}},
      {" \n[ {\"meetingTimeOffset\" : 7.5 ,\t\"file\":\"b.mp3\", \"extra\": [1, {\"x\": 2}]} ]\n ",
       {{"b.mp3", 7.5}}},
      {R"([["a.mp3", 0.0], {"file": "b.mp3", "meetingTimeOffset": 60}])",
       {{"a.mp3", 0.0}, {"b.mp3", 60.0}}},
      {"[]", {}},
  };
  for (const auto& c : cases) {
    auto segments = read_segment_manifest(c.text);
    ASSERT_TRUE(segments) << c.text << ": " << segments.error().message;
    EXPECT_EQ(*segments, c.expected) << c.text;
  }
}

// Several cases put a sound first entry before the fault, to show that the good part is not
// returned on its own. The repeated keys would pass an ordinary parse, which keeps the last value,
// so they depend on DuplicateKeyWatch.
TEST(ReadSegmentManifest, RejectsTheWholeManifestOnAnyFault) {
  const char* cases[] = {
      R"([{"file": "a.mp3"}])",                                          // missing offset
      R"([{"meetingTimeOffset": 1}])",                                   // missing file
      R"([{"file": "a.mp3", "meetingTimeOffset": 1, "file": "b.mp3"}])", // repeated key
      R"([{"file": "a.mp3", "meetingTimeOffset": 1, "meetingTimeOffset": 2}])",
      R"([{"file": "a.mp3", "meetingTimeOffset": 1}] x)", // text after the array
      R"([{"file": "a.mp3", "meetingTimeOffset": 1}] [])",
      R"({"file": "a.mp3", "meetingTimeOffset": 1})",     // not an array
      R"([{"file": "a.mp3", "meetingTimeOffset": "1"}])", // offset not a number
      R"([{"file": 3, "meetingTimeOffset": 1}])",         // file not a string
      R"([{"file": "a.mp3", "meetingTimeOffset": null}])",
      R"([["a.mp3"]])",                                          // pair of one
      R"([["a.mp3", 1, 2]])",                                    // pair of three
      R"([{"file": "a.mp3", "meetingTimeOffset": 1}, "b.mp3"])", // a bare string
      "[{\"file\": \"\xff.mp3\", \"meetingTimeOffset\": 1}]",    // not UTF-8
      R"([{"file": "a.mp3", "meetingTimeOffset": 1},])",         // trailing comma
      "",
  };
  for (const char* text : cases)
    EXPECT_FALSE(read_segment_manifest(text)) << text;
}

// The early return comes before everything else: no segments.json appears and the pending 62.5 is
// neither consumed nor changed.
TEST(AppendSegmentManifest, OffsetOfZeroOrLessLeavesTheFolderUntouched) {
  for (double offset : {0.0, -3.0}) {
    TempFolder dir("vorma-manifest");
    touch(dir.path(), {"audio_0.mp3", "audio.mp3"});
    write_file(dir.path() / kPendingOffsetFile, "62.5");
    append_segment_manifest(dir.path(), offset);
    EXPECT_EQ(dir.entries(),
              (std::vector<std::string>{".pending_offset", "audio.mp3", "audio_0.mp3"}))
        << offset;
    EXPECT_EQ(read_file(dir.path() / kPendingOffsetFile), "62.5");
  }
}

// With no manifest yet, the first entry comes from finding audio_0.mp3 on disk, which is taken to
// start at 0.0. The folder is laid out as it stands after archiving and storing the new stretch.
TEST(AppendSegmentManifest, FirstResumeListsTheArchivedAndTheNewStretch) {
  TempFolder dir("vorma-manifest");
  touch(dir.path(), {"audio_0.mp3", "audio.mp3"});
  LogCapture logs;
  append_segment_manifest(dir.path(), 62.5);
  EXPECT_EQ(read_file(dir.path() / kManifestFile),
            manifest_text({{"audio_0.mp3", 0.0}, {"audio.mp3", 62.5}}));
  EXPECT_TRUE(logs.contains("Built segment manifest with 2 sessions"));
}

// The old list has two entries, so its last one takes number 1, and audio_1.mp3 is there to
// confirm it. Its offset 62.5 stays with it through the change of name.
TEST(AppendSegmentManifest, LaterResumeNumbersThePreviousUnnumberedEntry) {
  TempFolder dir("vorma-manifest");
  touch(dir.path(), {"audio_0.mp3", "audio_1.mp3", "audio.mp3"});
  write_file(dir.path() / kManifestFile,
             manifest_text({{"audio_0.mp3", 0.0}, {"audio.mp3", 62.5}}));
  append_segment_manifest(dir.path(), 130.0);
  EXPECT_EQ(read_file(dir.path() / kManifestFile),
            manifest_text({{"audio_0.mp3", 0.0}, {"audio_1.mp3", 62.5}, {"audio.mp3", 130.0}}));
  // Appending edits names in the manifest only: the three audio files are where they were and no
  // temporary file remains.
  EXPECT_EQ(dir.entries(),
            (std::vector<std::string>{"audio.mp3", "audio_0.mp3", "audio_1.mp3", "segments.json"}));
}

// audio_1.mp3 is present on purpose: if these names were mistaken for the unnumbered file, the
// entry would be renamed to it and the test would fail.
TEST(AppendSegmentManifest, ALastEntryWithASecondDotKeepsItsName) {
  for (const std::string last : {"audio.mic.mp3", "audio.tar.mp3"}) {
    TempFolder dir("vorma-manifest");
    touch(dir.path(), {"audio_0.mp3", "audio_1.mp3", "audio.mp3"});
    write_file(dir.path() / kManifestFile, manifest_text({{"audio_0.mp3", 0.0}, {last, 10.0}}));
    append_segment_manifest(dir.path(), 20.0);
    EXPECT_EQ(manifest_of(dir.path()),
              (std::vector<AudioSegment>{{"audio_0.mp3", 0.0}, {last, 10.0}, {"audio.mp3", 20.0}}))
        << last;
  }
}

// After the last dot this name has "/x", so numbering it would build "audio_0./x", a path into a
// subfolder. The entry is warned about and kept unchanged, and the new stretch is still listed
// after it.
TEST(AppendSegmentManifest, ANonPlainLastEntryIsNeverJoinedToTheFolder) {
  TempFolder dir("vorma-manifest");
  touch(dir.path(), {"audio.mp3"});
  write_file(dir.path() / kManifestFile, manifest_text({{"audio./x", 10.0}}));
  LogCapture logs;
  append_segment_manifest(dir.path(), 20.0);
  EXPECT_TRUE(logs.contains("ignoring non-plain segment filename: \"audio./x\""));
  EXPECT_EQ(manifest_of(dir.path()),
            (std::vector<AudioSegment>{{"audio./x", 10.0}, {"audio.mp3", 20.0}}));
}

// There is no manifest and no audio_0 file, so the list starts empty and the single entry carries
// the resume offset, not 0.0.
TEST(AppendSegmentManifest, OldestSchemeFileIsListedAlone) {
  TempFolder dir("vorma-manifest");
  touch(dir.path(), {"mic.m4a"});
  append_segment_manifest(dir.path(), 45.0);
  EXPECT_EQ(manifest_of(dir.path()), (std::vector<AudioSegment>{{"mic.m4a", 45.0}}));
}

// The JSON is cut off before its closing brackets. audio_0.mp3 is on disk but isn't listed,
// because the search for it happens only when there is no manifest file at all.
TEST(AppendSegmentManifest, UnreadableManifestIsRewrittenWithTheNewStretchOnly) {
  TempFolder dir("vorma-manifest");
  touch(dir.path(), {"audio_0.mp3", "audio.mp3"});
  write_file(dir.path() / kManifestFile, "[{\"file\": \"audio_0.mp3\"");
  append_segment_manifest(dir.path(), 30.0);
  EXPECT_EQ(manifest_of(dir.path()), (std::vector<AudioSegment>{{"audio.mp3", 30.0}}));
}

// An empty folder afterwards proves three things at once: no manifest, no pending offset and no
// consuming file.
TEST(AppendSegmentManifest, NoAudioWritesNoManifestButConsumesTheOffset) {
  TempFolder dir("vorma-manifest");
  write_file(dir.path() / kPendingOffsetFile, "30");
  LogCapture logs;
  append_segment_manifest(dir.path(), 30.0);
  EXPECT_TRUE(logs.contains("No audio on disk for resumed meeting — skipping manifest"));
  EXPECT_TRUE(dir.entries().empty());
}

// Surrounding whitespace doesn't prevent a match with 62.5. Both 99 and unparsable text count as
// someone else's offset and must survive.
TEST(AppendSegmentManifest, ConsumesAMatchingPendingOffsetAndKeepsANewerOne) {
  const struct {
    const char* pending;
    bool kept;
  } cases[] = {{"62.5", false}, {" 62.5\n", false}, {"99", true}, {"not a number", true}};
  for (const auto& c : cases) {
    TempFolder dir("vorma-manifest");
    touch(dir.path(), {"audio_0.mp3", "audio.mp3"});
    write_file(dir.path() / kPendingOffsetFile, c.pending);
    append_segment_manifest(dir.path(), 62.5);
    // The intermediate name must be gone in either outcome, whether the offset was used up or put
    // back.
    EXPECT_FALSE(std::filesystem::exists(dir.path() / kPendingOffsetConsumingFile)) << c.pending;
    ASSERT_EQ(std::filesystem::exists(dir.path() / kPendingOffsetFile), c.kept) << c.pending;
    if (c.kept) {
      // The original file is linked back, not rewritten, so even text that is no number returns
      // unchanged.
      EXPECT_EQ(read_file(dir.path() / kPendingOffsetFile), c.pending);
    }
  }
}

// This is the state after a stop between the rename and the removal. The rename finds no pending
// file, but the leftover is still checked, matches 62.5 and is removed without being put back.
TEST(AppendSegmentManifest, ConsumesALeftOverConsumingFile) {
  TempFolder dir("vorma-manifest");
  touch(dir.path(), {"audio_0.mp3", "audio.mp3"});
  write_file(dir.path() / kPendingOffsetConsumingFile, "62.5");
  append_segment_manifest(dir.path(), 62.5);
  EXPECT_FALSE(std::filesystem::exists(dir.path() / kPendingOffsetConsumingFile));
  EXPECT_FALSE(std::filesystem::exists(dir.path() / kPendingOffsetFile));
}

// For mp3 the numbers 0 and 2 are taken, so the gap at 1 is used and the mic track follows to
// audio_1.mic.mp3. The wav file is numbered independently and gets 0.
TEST(ArchivePreviousAudio, TakesTheLowestFreeNumberWithItsTracks) {
  TempFolder dir("vorma-manifest");
  touch(dir.path(), {"audio_0.mp3", "audio_2.mp3", "audio.mp3", "audio.mic.mp3", "audio.wav"});
  LogCapture logs;
  archive_previous_audio(dir.path());
  EXPECT_EQ(dir.entries(),
            (std::vector<std::string>{"audio_0.mp3", "audio_0.wav", "audio_1.mic.mp3",
                                      "audio_1.mp3", "audio_2.mp3"}));
  EXPECT_TRUE(logs.contains("Archived previous audio → audio_1.mp3"));
  EXPECT_TRUE(logs.contains("Archived previous audio → audio_0.wav"));
}

// The pending file holds the plain shortest form, "120", where the manifest would have "120.0".
// Reading must return exactly the same double, which consuming the offset later relies on.
TEST(PendingOffset, WritesShortestTextWithoutAFractionForWholeValues) {
  const struct {
    double value;
    const char* text;
  } cases[] = {{120.0, "120"}, {62.5, "62.5"}, {0.1, "0.1"}};
  for (const auto& c : cases) {
    TempFolder dir("vorma-manifest");
    write_pending_offset(dir.path(), c.value);
    EXPECT_EQ(read_file(dir.path() / kPendingOffsetFile), c.text);
    EXPECT_EQ(read_pending_offset(dir.path()), c.value);
    // The atomic write leaves no temporary file beside the result.
    EXPECT_EQ(dir.entries(), std::vector<std::string>{".pending_offset"});
  }
}

// The function returns nothing, so the log is the only sign of the failure; a folder that doesn't
// exist provokes it.
TEST(PendingOffset, WriteFailureIsLogged) {
  TempFolder dir("vorma-manifest");
  LogCapture logs;
  write_pending_offset(dir.path() / "absent", 5.0);
  EXPECT_TRUE(logs.contains("Failed to write .pending_offset: "));
}

// When both files parse, the pending one wins: 120, not 7. Garbage in it doesn't end the search,
// so 7.25 is still found, and with no usable text in either file the result is empty.
TEST(PendingOffset, ReadsThePendingFileThenTheConsumingOne) {
  const struct {
    const char* pending; // nullptr: no file
    const char* consuming;
    std::optional<double> expected;
  } cases[] = {
      {" 120 \n", "7", 120.0},          {nullptr, "7", 7.0},
      {"garbage", "7.25", 7.25},        {"garbage", nullptr, std::nullopt},
      {nullptr, nullptr, std::nullopt},
  };
  for (const auto& c : cases) {
    TempFolder dir("vorma-manifest");
    if (c.pending) write_file(dir.path() / kPendingOffsetFile, c.pending);
    if (c.consuming) write_file(dir.path() / kPendingOffsetConsumingFile, c.consuming);
    EXPECT_EQ(read_pending_offset(dir.path()), c.expected)
        << (c.pending ? c.pending : "-") << " / " << (c.consuming ? c.consuming : "-");
  }
}

} // namespace
} // namespace vorma::app::audio
