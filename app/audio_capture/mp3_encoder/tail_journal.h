// One lane's audio that the session encoder holds but has not yet encoded,
// kept in a small side file of the session folder so that a killed program
// loses at most the last half second: the mixer encodes 2 s behind the newest
// block, and without this file those 2 s would exist only in memory.
//
//   auto journal = TailJournal::create(folder / kMicTailFile, session_start);
//   journal->append(start, block);          // as the mixer places it
//   journal->release_before(encoded_end);   // what the MP3 files now hold
//   journal->flush();                       // every half second, with the MP3 files
//   auto left = read_tail_journal(folder / kMicTailFile);  // after a kill
//
// The file is the magic "VRMTAIL2", the session's start (the Unix time of
// timeline sample 0, a 64-bit float) and then records: the block's first
// timeline sample (unsigned 64-bit), its sample count (unsigned 32-bit) and
// its samples (32-bit floats), all little-endian. Records are appended; when
// the file grows past a megabyte it is rewritten with only the records still
// held, through a temporary file renamed over it. Files of the older form
// ("VRMTAIL1", records right after the magic) carry no start.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "app/audio_capture/mp3_encoder/stream.h"
#include "vorma-core/error.h"

namespace vorma::app::audio_capture::mp3_encoder {

inline constexpr std::string_view kMicTailFile = "mic.tail";
inline constexpr std::string_view kSystemTailFile = "system.tail";
// A file past this size is rewritten with the records still held.
inline constexpr std::uint64_t kTailRotateBytes = 1u << 20;
// The magic and the session's start: a file no longer than this was cut by a
// kill at its first write and holds no record.
inline constexpr std::size_t kTailHeadBytes = 16;

struct TailRecord {
  std::uint64_t start = 0; // timeline sample of samples[0]
  std::vector<float> samples;
  std::uint64_t end() const { return start + samples.size(); }
};

// What a journal's file holds.
struct TailJournalFile {
  // The Unix time of timeline sample 0; none in a file of the older form.
  std::optional<double> session_start;
  std::vector<TailRecord> records; // in file order
  // Records left out as damaged: a header whose sample count is 0 or more
  // than any block, or whose end lies past the counter's range.
  std::size_t damaged_records = 0;
  // The bytes from a header with a damaged count on: the records after it
  // cannot be found, so they are not read.
  std::uint64_t unread_bytes = 0;
};

class TailJournal {
public:
  // Creates or truncates `path` and writes the magic and `session_start`
  // (the Unix time of timeline sample 0).
  static Result<TailJournal> create(std::filesystem::path path, double session_start);

  // Keeps a block placed at `start`; written at the next `flush`.
  void append(std::uint64_t start, std::span<const float> samples);
  // The records that end at or before `position` are no longer needed (the
  // newest is kept all the same).
  void release_before(std::uint64_t position);
  // Hands the buffered records to the system (no sync: this is what survives
  // a killed process), rotating a grown file first.
  Status flush();
  // Closes and deletes the file (and a rotation's leftover).
  void remove();

  const std::filesystem::path& path() const { return path_; }
  std::size_t held_records() const { return held_.size(); }

private:
  TailJournal(std::filesystem::path path, EncoderSink sink, double session_start)
      : path_(std::move(path)), sink_(std::move(sink)), session_start_(session_start) {}
  Status rotate();

  std::filesystem::path path_;
  std::optional<EncoderSink> sink_; // the open file; after a rotation it was renamed to path_
  double session_start_ = 0;
  std::uint64_t file_bytes_ = 0;
  std::deque<TailRecord> held_;      // every record not yet released, oldest first
  std::vector<std::uint8_t> buffer_; // encoded records not yet written
};

// Deletes a journal's file and a rotation's leftover, ignoring failures.
void remove_tail_journal(const std::filesystem::path& path);

// The session start and records of a journal's bytes; a torn last record
// keeps its whole samples. A record whose end lies past the counter's range
// is left out (its start was damaged; whether another start is sane only the
// recovery can tell), and so is one whose count is 0 or too large, where the
// read stops; both are counted. Error "not a tail journal" for bytes that do
// not start with either form's magic.
Result<TailJournalFile> parse_tail_journal(std::string_view bytes);

// `parse_tail_journal` of a file. No records and no start for a file that
// does not exist; an error when it cannot be read ("cannot read {path}:
// {reason}") or holds no journal ("{path} is not a tail journal").
Result<TailJournalFile> read_tail_journal(const std::filesystem::path& path);

} // namespace vorma::app::audio_capture::mp3_encoder
