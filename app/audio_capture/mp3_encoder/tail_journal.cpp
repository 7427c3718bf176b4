#include "app/audio_capture/mp3_encoder/tail_journal.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <system_error>

#include "vorma-core/file_bytes.h"

namespace vorma::app::audio_capture::mp3_encoder {
namespace {

static_assert(std::endian::native == std::endian::little, "journals are written little-endian");

constexpr std::string_view kMagic = "VRMTAIL2";
constexpr std::string_view kStartlessMagic = "VRMTAIL1"; // written by earlier versions
constexpr std::size_t kStartBytes = 8;
constexpr std::size_t kRecordHeaderBytes = 12;
static_assert(kTailHeadBytes == kMagic.size() + kStartBytes);
// More samples than any capture block: a larger count is a damaged record.
constexpr std::uint32_t kMaxRecordSamples = 16000 * 60;

std::filesystem::path rotation_path(const std::filesystem::path& path) {
  return std::filesystem::path(path).concat(".new");
}

void put_record(std::vector<std::uint8_t>& out, std::uint64_t start,
                std::span<const float> samples) {
  const auto count = static_cast<std::uint32_t>(samples.size());
  const std::size_t at = out.size();
  out.resize(at + kRecordHeaderBytes + samples.size_bytes());
  std::memcpy(out.data() + at, &start, 8);
  std::memcpy(out.data() + at + 8, &count, 4);
  std::memcpy(out.data() + at + kRecordHeaderBytes, samples.data(), samples.size_bytes());
}

std::vector<std::uint8_t> file_head(double session_start) {
  std::vector<std::uint8_t> out(kMagic.begin(), kMagic.end());
  out.resize(kMagic.size() + kStartBytes);
  std::memcpy(out.data() + kMagic.size(), &session_start, kStartBytes);
  return out;
}

} // namespace

Result<TailJournal> TailJournal::create(std::filesystem::path path, double session_start) {
  VORMA_ASSIGN_OR_RETURN(EncoderSink sink, EncoderSink::create(path, SinkLayout::Plain));
  TailJournal journal(std::move(path), std::move(sink), session_start);
  journal.buffer_ = file_head(session_start);
  return journal;
}

void TailJournal::append(std::uint64_t start, std::span<const float> samples) {
  if (samples.empty()) return;
  held_.push_back({start, {samples.begin(), samples.end()}});
  put_record(buffer_, start, samples);
}

void TailJournal::release_before(std::uint64_t position) {
  // The newest record stays: a rewritten journal still shows that its lane
  // delivered.
  while (held_.size() > 1 && held_.front().end() <= position)
    held_.pop_front();
}

Status TailJournal::flush() {
  if (!sink_) return {};
  if (file_bytes_ > kTailRotateBytes) VORMA_TRY(rotate());
  VORMA_TRY(sink_->write(buffer_));
  VORMA_TRY(sink_->flush());
  file_bytes_ += buffer_.size();
  buffer_.clear();
  return {};
}

// The held records, buffered ones included, into a new file that takes the
// journal's name only once it is complete: a kill at any point leaves one
// whole journal.
Status TailJournal::rotate() {
  const std::filesystem::path fresh_path = rotation_path(path_);
  VORMA_ASSIGN_OR_RETURN(EncoderSink fresh, EncoderSink::create(fresh_path, SinkLayout::Plain));
  std::vector<std::uint8_t> bytes = file_head(session_start_);
  for (const TailRecord& record : held_)
    put_record(bytes, record.start, record.samples);
  VORMA_TRY(fresh.write(bytes));
  VORMA_TRY(fresh.flush());
  std::error_code ec;
  std::filesystem::rename(fresh_path, path_, ec);
  if (ec) {
    fresh.remove();
    return fail("{}", ec.message());
  }
  sink_->close();
  sink_ = std::move(fresh);
  file_bytes_ = bytes.size();
  buffer_.clear(); // its records were held, so the new file has them
  return {};
}

void TailJournal::remove() {
  buffer_.clear();
  held_.clear();
  if (sink_) {
    sink_->mark_failed(); // nothing more is written
    sink_->close();
    sink_.reset();
  }
  remove_tail_journal(path_);
}

void remove_tail_journal(const std::filesystem::path& path) {
  std::error_code ignored;
  std::filesystem::remove(path, ignored);
  std::filesystem::remove(rotation_path(path), ignored);
}

Result<TailJournalFile> parse_tail_journal(std::string_view bytes) {
  TailJournalFile journal;
  std::size_t at = kMagic.size();
  if (bytes.starts_with(kMagic)) {
    if (bytes.size() < at + kStartBytes) return journal; // torn before its first record
    double start = 0;
    std::memcpy(&start, bytes.data() + at, kStartBytes);
    journal.session_start = start;
    at += kStartBytes;
  } else if (!bytes.starts_with(kStartlessMagic)) {
    return fail("not a tail journal");
  }

  std::vector<TailRecord>& records = journal.records;
  while (bytes.size() - at >= kRecordHeaderBytes) {
    TailRecord record;
    std::uint32_t count = 0;
    std::memcpy(&record.start, bytes.data() + at, 8);
    std::memcpy(&count, bytes.data() + at + 8, 4);
    if (count == 0 || count > kMaxRecordSamples) {
      // Where the next record begins is lost with the count.
      ++journal.damaged_records;
      journal.unread_bytes = bytes.size() - at;
      break;
    }
    at += kRecordHeaderBytes;
    const std::size_t whole = std::min<std::size_t>(count, (bytes.size() - at) / sizeof(float));
    if (whole == 0) break;
    record.samples.resize(whole);
    std::memcpy(record.samples.data(), bytes.data() + at, whole * sizeof(float));
    at += whole * sizeof(float);
    // A start so far out that its end cannot be told is a damaged record;
    // its count was sane, so the records after it are still in step.
    if (record.start <= UINT64_MAX - whole)
      records.push_back(std::move(record));
    else
      ++journal.damaged_records;
    if (whole < count) break; // torn by the kill
  }
  return journal;
}

Result<TailJournalFile> read_tail_journal(const std::filesystem::path& path) {
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) return TailJournalFile{};
  auto bytes = read_file_bytes(path);
  if (!bytes) return fail("cannot read {}: {}", path.string(), bytes.error().message);
  auto journal = parse_tail_journal(*bytes);
  if (!journal) return fail("{} is not a tail journal", path.string());
  return journal;
}

} // namespace vorma::app::audio_capture::mp3_encoder
