#include "app/audio_capture/mp3_encoder/tail_recovery.h"

#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <numbers>
#include <thread>

#include <gtest/gtest.h>

#include "app/audio/codec.h"
#include "app/audio/mp3_info.h"
#include "app/audio_capture/mp3_encoder/encoder.h"
#include "app/audio_capture/mp3_encoder/info_frame.h"
#include "app/audio_capture/mp3_encoder/mixer.h"
#include "vorma-core/clock.h"
#include "vorma-core/testing/log_capture.h"
#include "vorma-core/testing/temp_dir.h"

namespace vorma::app::audio_capture::mp3_encoder {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kBlock = 320; // 20 ms, as the capture delivers
constexpr std::uint64_t kTicksPerSecond = 10'000'000;
constexpr std::size_t kJournalHeadBytes = 8 + 8; // the magic, the session's start
constexpr float kMicHz = 300, kSystemHz = 700;
constexpr std::string_view kFiles[] = {"audio.mp3", "audio.data", "audio.mic.mp3",
                                       "audio.system.mp3"};

std::vector<float> tone(std::size_t n, std::uint64_t offset, float hz) {
  std::vector<float> out(n);
  for (std::size_t i = 0; i < n; ++i)
    out[i] = 0.25f * std::sin(2.0f * std::numbers::pi_v<float> * hz *
                              static_cast<float>((offset + i) % 16000) / 16000.0f);
  return out;
}

// As its readers do, audio.data is read as MP3 whatever its name says.
Result<std::vector<float>> decode_as_mp3(const fs::path& path) {
  const std::string bytes = vorma::testing::read_file(path);
  return audio::decode_audio_file(
      std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), "mp3");
}

double rms(std::span<const float> samples) {
  double sum = 0;
  for (float x : samples)
    sum += double{x} * x;
  return samples.empty() ? 0.0 : std::sqrt(sum / static_cast<double>(samples.size()));
}

// A live session's encoder, fed as the capture feeds it and abandoned at a
// moment of our choosing: the folder is copied while the worker waits for
// its next block, as a SIGKILL would leave it (only what was handed to the
// system is in the files).
struct KilledSession : ::testing::Test {
  vorma::testing::TempFolder live{"vorma-live-session"};
  vorma::testing::TempFolder left{"vorma-killed-session"};
  vorma::testing::LogCapture logs;
  std::shared_ptr<Mp3EncoderHandle> encoder;
  std::uint64_t session_start = 0; // capture clock

  // The session began half a minute ago (the test feeds faster than the
  // capture would), so that what it fed is what it can have recorded.
  void start() {
    session_start = unbiased_interrupt_time() - 30 * kTicksPerSecond;
    encoder = start_mp3_encoder(
        session_start,
        {.mix = live.path() / "audio.mp3",
         .data = live.path() / "audio.data",
         .per_source = std::pair{live.path() / "audio.mic.mp3", live.path() / "audio.system.mp3"}});
    ASSERT_TRUE(encoder);
  }
  // Both lanes (or only the microphone) up to `samples`, blocks interleaved.
  void feed(std::uint64_t from, std::uint64_t samples, bool system = true) {
    for (std::uint64_t end = from + kBlock; end <= samples; end += kBlock) {
      const std::uint64_t stamp = session_start + end * 625;
      ASSERT_TRUE(encoder->queue.send(Chunk{
          .samples = tone(kBlock, end - kBlock, kMicHz), .stamp = stamp, .source = kMicSource}));
      if (system) {
        ASSERT_TRUE(encoder->queue.send(Chunk{.samples = tone(kBlock, end - kBlock, kSystemHz),
                                              .stamp = stamp,
                                              .source = kSystemSource}));
      }
    }
  }
  // Waits until the worker has placed everything sent (it ignores a block of
  // an unknown source, so once it took that one it is idle), then copies.
  void kill() {
    ASSERT_TRUE(encoder->queue.send(Chunk{.samples = {0.0f}, .stamp = 0, .source = 9}));
    while (encoder->queue.len() > 0)
      std::this_thread::yield();
    for (const auto& entry : fs::directory_iterator(live.path()))
      fs::copy_file(entry.path(), left.path() / entry.path().filename());
  }
  // A new session over an emptied copy, fed `samples` on both lanes and killed.
  void killed_after(std::uint64_t samples) {
    for (const auto& entry : fs::directory_iterator(left.path()))
      fs::remove(entry.path());
    start();
    feed(0, samples);
    kill();
  }
  void TearDown() override {
    if (encoder) finish_mp3_encoder(*encoder);
  }
  fs::path at(std::string_view name) const { return left.path() / name; }
  // Every file decodes to within a second of the `fed` samples, ends in the
  // fed tone, and a tagged one says its exact length; the journals are gone.
  void expect_recovered(std::uint64_t fed) {
    EXPECT_FALSE(fs::exists(at(kMicTailFile)));
    EXPECT_FALSE(fs::exists(at(kSystemTailFile)));
    for (std::string_view name : kFiles) {
      SCOPED_TRACE(::testing::Message() << name << " of " << fs::file_size(at(name)) << " bytes");
      auto decoded = decode_as_mp3(at(name));
      ASSERT_TRUE(decoded) << decoded.error().message;
      EXPECT_NEAR(static_cast<double>(decoded->size()), static_cast<double>(fed), 16000.0);
      // The newest audio is the fed tone, not silence.
      ASSERT_GT(decoded->size(), 4000u);
      const auto last =
          std::span(*decoded).subspan(std::min<std::size_t>(decoded->size(), fed) - 4000, 3000);
      EXPECT_GT(rms(last), 0.1);
      if (name == "audio.data") continue;
      // Tagged files get an Info frame that says their exact played length.
      auto format = audio::probe_audio_file(at(name));
      ASSERT_TRUE(format) << format.error().message;
      EXPECT_NEAR(format->duration * 16000.0, static_cast<double>(decoded->size()), 1.0);
    }
  }
};

// The recovered length of each file, within a second of what was fed, at
// several moments of a recording: before anything was encoded (the first 2 s
// live only in the mixer), around the first flushes, and after the tail
// journals were rewritten (past a megabyte).
TEST_F(KilledSession, EveryFileEndsWithinASecondOfWhatWasFed) {
  const double kill_seconds[] = {0.6, 1.5, 2.7, 7.3, 21.1};
  for (double seconds : kill_seconds) {
    SCOPED_TRACE(seconds);
    const auto fed = static_cast<std::uint64_t>(seconds * 16000) / kBlock * kBlock;
    killed_after(fed);
    recover_session_tail(left.path());

    expect_recovered(fed);
    finish_mp3_encoder(*encoder);
    encoder.reset();
  }
}

TEST_F(KilledSession, ASourceThatNeverDeliveredLeavesNoTrack) {
  start();
  feed(0, 3 * 16000, /*system=*/false);
  kill();
  recover_session_tail(left.path());
  EXPECT_FALSE(fs::exists(at("audio.system.mp3")));
  auto mic = audio::decode_audio_path(at("audio.mic.mp3"));
  ASSERT_TRUE(mic);
  EXPECT_NEAR(static_cast<double>(mic->size()), 3 * 16000.0, 16000.0);
}

// A kill after the files were complete but before the journals were gone.
TEST_F(KilledSession, FinishedFilesStayAsTheyAre) {
  start();
  feed(0, 5 * 16000);
  kill();
  finish_mp3_encoder(*encoder);
  encoder.reset();
  for (std::string_view name : kFiles)
    fs::copy_file(live.path() / name, at(name), fs::copy_options::overwrite_existing);
  std::vector<std::string> before;
  for (std::string_view name : kFiles)
    before.push_back(vorma::testing::read_file(at(name)));

  recover_session_tail(left.path());
  for (std::size_t i = 0; i < std::size(kFiles); ++i)
    EXPECT_EQ(vorma::testing::read_file(at(kFiles[i])), before[i]) << kFiles[i];
  EXPECT_FALSE(fs::exists(at(kMicTailFile)));
}

// A flipped high byte in the start of a lane's newest record puts it
// minutes to years out: the recovery leaves that record out and every file
// still ends where the session did.
TEST_F(KilledSession, ARecordWithADamagedStartIsLeftOut) {
  struct Case {
    std::string_view journal;
    int byte; // of the start, from its lowest
  };
  const Case cases[] = {
      {kMicTailFile, 3}, {kMicTailFile, 4}, {kSystemTailFile, 4}, {kSystemTailFile, 7}};
  constexpr std::uint64_t kFed = 7 * 16000;
  constexpr std::size_t kRecordBytes = 12 + kBlock * sizeof(float);
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.journal << " byte " << c.byte);
    killed_after(kFed);
    finish_mp3_encoder(*encoder);
    encoder.reset();
    std::string journal = vorma::testing::read_file(at(c.journal));
    ASSERT_EQ((journal.size() - kJournalHeadBytes) % kRecordBytes, 0u);
    journal[journal.size() - kRecordBytes + c.byte] ^= 0x40;
    vorma::testing::write_file(at(c.journal), journal);

    recover_session_tail(left.path());
    expect_recovered(kFed);
    EXPECT_TRUE(logs.contains("left out 1 damaged tail records"));
  }
}

// One whole record at `start` appended to a journal, in step with the records
// before it, as damage can leave it.
void append_record(const fs::path& journal, std::uint64_t start) {
  const std::vector<float> samples = tone(kBlock, 0, 1000);
  const auto count = static_cast<std::uint32_t>(samples.size());
  std::string record(12 + samples.size() * sizeof(float), '\0');
  std::memcpy(record.data(), &start, 8);
  std::memcpy(record.data() + 8, &count, 4);
  std::memcpy(record.data() + 12, samples.data(), samples.size() * sizeof(float));
  vorma::testing::write_file(journal, vorma::testing::read_file(journal) + record);
}

// The same damage in both lanes' journals, at the same far-out place, once or
// forty times: it vouches for itself in neither lane, since no session of a
// few seconds can have recorded it, and the real tail is kept. A rescue days
// after the session (every file last written then, the journals' start as
// the session wrote it) bounds it by the session, not by the rescue.
TEST_F(KilledSession, TheSameDamageInBothLanesIsLeftOut) {
  struct Damage {
    std::string what;
    std::vector<std::uint64_t> starts;
  };
  std::vector<Damage> damages = {{"one record at 10^8", {100'000'000}},
                                 {"one record at 2^63", {std::uint64_t{1} << 63}},
                                 {"forty records from 10^8", {}}};
  for (std::uint64_t i = 0; i < 40; ++i)
    damages.back().starts.push_back(100'000'000 + i * 24'000);
  constexpr std::uint64_t kFed = 6 * 16000;
  constexpr auto kDaysLater = std::chrono::hours(72);

  for (const Damage& damage : damages) {
    for (const bool days_later : {false, true}) {
      SCOPED_TRACE(::testing::Message()
                   << damage.what << (days_later ? ", rescued days later" : ""));
      killed_after(kFed);
      finish_mp3_encoder(*encoder);
      encoder.reset();
      for (std::string_view name : {kMicTailFile, kSystemTailFile})
        for (std::uint64_t far : damage.starts)
          append_record(at(name), far);
      if (days_later) {
        for (std::string_view name : {kMicTailFile, kSystemTailFile}) {
          // The session's start, after the magic, as a session days ago wrote it.
          std::string journal = vorma::testing::read_file(at(name));
          double session = 0;
          std::memcpy(&session, journal.data() + 8, sizeof session);
          session -= std::chrono::duration<double>(kDaysLater).count();
          std::memcpy(journal.data() + 8, &session, sizeof session);
          vorma::testing::write_file(at(name), journal);
        }
        for (const auto& entry : fs::directory_iterator(left.path()))
          fs::last_write_time(entry.path(), fs::last_write_time(entry.path()) - kDaysLater);
      }

      logs.clear();
      recover_session_tail(left.path());
      expect_recovered(kFed);
      EXPECT_TRUE(
          logs.contains(fmt::format("left out {} damaged tail records", 2 * damage.starts.size())));
    }
  }
}

// A journal as an earlier version wrote it: no session start after the magic.
void to_older_form(const fs::path& journal) {
  const std::string bytes = vorma::testing::read_file(journal);
  vorma::testing::write_file(journal, "VRMTAIL1" + bytes.substr(kJournalHeadBytes));
}

// A session folder as a kill before anything was encoded leaves it (the
// files still empty), with journals of the records given, written by hand
// for a session that began `recorded` seconds before the journals' last write.
struct HandWrittenSession {
  struct Record {
    std::uint64_t start;
    std::size_t samples;
  };
  vorma::testing::TempFolder folder{"vorma-damaged-tail"};

  void write(const std::vector<Record>& mic, const std::vector<Record>& system, double recorded,
             bool older_form = false) {
    for (std::string_view name : {"audio.mp3", "audio.data"})
      vorma::testing::write_file(folder.path() / name, "");
    const double start = now_seconds() - recorded;
    for (const auto& [name, records] :
         {std::pair{kMicTailFile, &mic}, std::pair{kSystemTailFile, &system}}) {
      const fs::path path = folder.path() / name;
      auto journal = TailJournal::create(path, start);
      ASSERT_TRUE(journal);
      for (const Record& record : *records)
        journal->append(record.start, tone(record.samples, record.start, kMicHz));
      ASSERT_TRUE(journal->flush());
      if (older_form) to_older_form(path);
      // Last written `recorded` seconds into the session, however long the test took.
      const auto at = std::chrono::sys_time<std::chrono::duration<double>>(
          std::chrono::duration<double>(start + recorded));
      fs::last_write_time(
          path, std::chrono::file_clock::from_sys(
                    std::chrono::time_point_cast<std::chrono::system_clock::duration>(at)));
    }
  }
  fs::path at(std::string_view name) const { return folder.path() / name; }
  // The samples the recovered mix plays, from its Info frame.
  double mix_plays() const {
    auto mix = audio::probe_audio_file(at("audio.mp3"));
    EXPECT_TRUE(mix) << mix.error().message;
    return mix ? mix->duration * 16000.0 : 0.0;
  }
};

// A microphone-only session whose encoder fell more than the reach behind
// keeps its last seconds: they lie within what its session can have
// recorded, and the silent other lane vouches for nothing. Only a journal of
// the older form, which cannot tell that, needs the other lane.
TEST(DamagedTailJournal, ALaneWhoseEncoderFellBehindKeepsItsLastSeconds) {
  constexpr std::uint64_t kSecond = 16000;
  struct Case {
    const char* what;
    double recorded; // seconds of session by the journals' last write
    bool older_form;
    double plays; // samples the recovered mix plays
  };
  for (const Case& c : {
           Case{"a session of 20 s", 20, false, 8.0 * kSecond},
           // 2 s a hundredth fast and the reach: 112320 samples, 351 whole blocks.
           Case{"a session of 2 s", 2, false, 112320},
           Case{"a journal without a start", 20, true, 5 * kSecond + kBlock},
       }) {
    SCOPED_TRACE(c.what);
    HandWrittenSession session;
    std::vector<HandWrittenSession::Record> mic;
    for (std::uint64_t at = 0; at < 8 * kSecond; at += kBlock)
      mic.push_back({at, kBlock});
    session.write(mic, {}, c.recorded, c.older_form);

    recover_session_tail(session.folder.path());
    EXPECT_NEAR(session.mix_plays(), c.plays, 1.0);
  }
}

// A record header with a damaged count ends its journal's read: that is told
// once per lane, with the bytes left unread, and the record is counted with
// the other damaged ones. A last record a kill cut short is neither.
TEST(DamagedTailJournal, ADamagedHeaderIsToldOncePerLane) {
  constexpr std::uint64_t kSecond = 16000;
  constexpr std::size_t kRecordBytes = 12 + kBlock * sizeof(float);
  struct Case {
    const char* what;
    bool mic_damaged, system_damaged;
  };
  for (const Case& c : {Case{"both lanes", true, true}, Case{"the microphone", true, false},
                        Case{"neither", false, false}}) {
    SCOPED_TRACE(c.what);
    HandWrittenSession session;
    std::vector<HandWrittenSession::Record> lane;
    for (std::uint64_t at = 0; at < kSecond; at += kBlock)
      lane.push_back({at, kBlock});
    session.write(lane, lane, 20);
    for (const auto& [name, damaged] :
         {std::pair{kMicTailFile, c.mic_damaged}, std::pair{kSystemTailFile, c.system_damaged}}) {
      std::string bytes = vorma::testing::read_file(session.at(name));
      if (damaged) {
        // The second record's count zeroed, as damage leaves it.
        std::memset(bytes.data() + kJournalHeadBytes + kRecordBytes + 8, 0, 4);
      } else {
        bytes.resize(bytes.size() - 100); // the last record cut short by the kill
      }
      vorma::testing::write_file(session.at(name), bytes);
    }

    vorma::testing::LogCapture logs;
    recover_session_tail(session.folder.path());
    // From the damaged header to the end: every record but the first.
    const std::size_t unread = (lane.size() - 1) * kRecordBytes;
    for (const auto& [name, damaged] :
         {std::pair{kMicTailFile, c.mic_damaged}, std::pair{kSystemTailFile, c.system_damaged}}) {
      std::size_t told = 0;
      for (const auto& line : logs.lines())
        if (line.message.find("were not read") != std::string::npos &&
            line.message.find(session.at(name).string()) != std::string::npos) {
          ++told;
          EXPECT_NE(line.message.find(fmt::format("{} bytes", unread)), std::string::npos)
              << line.message;
        }
      EXPECT_EQ(told, damaged ? 1u : 0u) << name;
    }
    const int damaged = (c.mic_damaged ? 1 : 0) + (c.system_damaged ? 1 : 0);
    EXPECT_EQ(logs.contains(fmt::format("left out {} damaged tail records", damaged)), damaged > 0);
    for (const auto& line : logs.lines())
      if (damaged == 0) {
        EXPECT_GT(line.level, log::Level::Warn) << line.message;
      }
    // The first record of a damaged lane, or the whole second a cut one kept most of.
    EXPECT_NEAR(session.mix_plays(), damaged == 2 ? kBlock : kSecond - 25, 1.0);
  }
}

// With a side file that cannot be read (a folder in its place) the other
// lane is still recovered; that lane is told once and left where it is.
TEST(DamagedTailJournal, AJournalThatCannotBeReadLeavesTheOtherLaneRecovered) {
  constexpr std::uint64_t kSecond = 16000;
  HandWrittenSession session;
  std::vector<HandWrittenSession::Record> lane;
  for (std::uint64_t at = 0; at < kSecond; at += kBlock)
    lane.push_back({at, kBlock});
  session.write({}, lane, 20);
  fs::remove(session.at(kMicTailFile));
  fs::create_directory(session.at(kMicTailFile));

  vorma::testing::LogCapture logs;
  const auto unreadable = recover_session_tail(session.folder.path());
  EXPECT_EQ(unreadable, std::vector<fs::path>{session.at(kMicTailFile)});
  std::size_t told = 0;
  for (const auto& line : logs.lines())
    if (line.message.find("unreadable tail") != std::string::npos) {
      ++told;
      EXPECT_EQ(line.message, fmt::format("mp3-encoder: unreadable tail {}: Is a directory — "
                                          "its audio is not recovered",
                                          session.at(kMicTailFile).string()));
    }
  EXPECT_EQ(told, 1u);
  EXPECT_NEAR(session.mix_plays(), kSecond, 1.0);
  EXPECT_TRUE(fs::is_directory(session.at(kMicTailFile)));
  EXPECT_FALSE(fs::exists(session.at(kSystemTailFile)));
}

// A journal whose head fails its check is damage once records follow it: it
// is kept and answered with the journals that cannot be read. One no longer
// than a head is what a kill at the first write leaves, and goes.
TEST(DamagedTailJournal, AJournalWithADamagedHeadIsKeptUnlessItIsNoLongerThanAHead) {
  constexpr std::uint64_t kSecond = 16000;
  const auto damaged_magic = [](std::string bytes) {
    bytes[3] ^= 0x20;
    return bytes;
  };
  struct Case {
    const char* what;
    std::function<std::string(const std::string&)> mic; // from the journal as written
    bool kept;
  };
  for (const Case& c : {
           Case{"records after a damaged magic", damaged_magic, true},
           Case{"a damaged head alone",
                [&](const std::string& b) { return damaged_magic(b.substr(0, kJournalHeadBytes)); },
                false},
           Case{"a magic cut short", [](const std::string& b) { return b.substr(0, 4); }, false},
           Case{"an empty file", [](const std::string&) { return std::string(); }, false},
       }) {
    SCOPED_TRACE(c.what);
    HandWrittenSession session;
    std::vector<HandWrittenSession::Record> lane;
    for (std::uint64_t at = 0; at < kSecond; at += kBlock)
      lane.push_back({at, kBlock});
    session.write(lane, lane, 20);
    const std::string mic = c.mic(vorma::testing::read_file(session.at(kMicTailFile)));
    vorma::testing::write_file(session.at(kMicTailFile), mic);

    vorma::testing::LogCapture logs;
    const auto unreadable = recover_session_tail(session.folder.path());

    EXPECT_EQ(unreadable,
              c.kept ? std::vector<fs::path>{session.at(kMicTailFile)} : std::vector<fs::path>{});
    EXPECT_EQ(fs::exists(session.at(kMicTailFile)), c.kept);
    if (c.kept) {
      EXPECT_TRUE(vorma::testing::read_file(session.at(kMicTailFile)) == mic);
    }
    EXPECT_TRUE(logs.contains("unreadable tail"));
    EXPECT_NEAR(session.mix_plays(), kSecond, 1.0); // the other lane
    EXPECT_FALSE(fs::exists(session.at(kSystemTailFile)));
  }
}

// Journals as a kill before anything was encoded leaves them (the files still
// empty), a second of sane audio from 0 and one record far out, written by
// hand: no silence is added for the far record, and nothing fails however
// far out it lies.
TEST(DamagedTailJournal, AddsNoSilenceForARecordFarOut) {
  struct Record {
    std::uint64_t start;
    std::size_t samples;
  };
  struct Case {
    std::string what;
    std::vector<Record> mic, system;
    std::uint64_t plays; // samples the recovered files play
  };
  constexpr std::uint64_t kSecond = 16000;
  std::vector<Case> cases;
  for (std::uint64_t far :
       {std::uint64_t{1'000'000}, std::uint64_t{100'000'000}, std::uint64_t{1} << 36}) {
    const std::string at = fmt::format(" at {}", far);
    cases.push_back(
        {"after the sane record of its lane" + at, {{0, kSecond}, {far, kBlock}}, {}, kSecond});
    cases.push_back({"alone in the other lane" + at, {{0, kSecond}}, {{far, kBlock}}, kSecond});
    cases.push_back(
        {"newest of a sane lane" + at, {{0, kSecond}}, {{0, kSecond}, {far, kBlock}}, kSecond});
  }
  // Both lanes agree on audio far past the files (their writes failed): it
  // is kept, back from the newest end, without the silence before it that a
  // lane's old newest record would pull in.
  cases.push_back({"both lanes far out, one lane's newest record old",
                   {{0, kBlock}, {100 * kSecond, 3 * kSecond}},
                   {{100 * kSecond, 3 * kSecond}},
                   3 * kSecond});

  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    vorma::testing::TempFolder folder{"vorma-damaged-tail"};
    for (std::string_view name : {"audio.mp3", "audio.data"})
      vorma::testing::write_file(folder.path() / name, "");
    for (const auto& [name, records] :
         {std::pair{kMicTailFile, &c.mic}, std::pair{kSystemTailFile, &c.system}}) {
      // Journals of the older form, whose records only each other bound:
      // what rules these out is that nothing near them vouches for them.
      auto journal = TailJournal::create(folder.path() / name, now_seconds() - 120);
      ASSERT_TRUE(journal);
      for (const Record& record : *records)
        journal->append(record.start, tone(record.samples, 0, kMicHz));
      ASSERT_TRUE(journal->flush());
      to_older_form(folder.path() / name);
    }

    recover_session_tail(folder.path());
    auto mix = audio::probe_audio_file(folder.path() / "audio.mp3");
    ASSERT_TRUE(mix) << mix.error().message;
    EXPECT_NEAR(mix->duration * 16000.0, static_cast<double>(c.plays), 1.0);
    auto data = decode_as_mp3(folder.path() / "audio.data");
    ASSERT_TRUE(data) << data.error().message;
    EXPECT_NEAR(static_cast<double>(data->size()), static_cast<double>(c.plays), 2000.0);
    EXPECT_FALSE(fs::exists(folder.path() / kMicTailFile));
  }
}

TEST(RecoveredInfoFrame, MatchesLamesOwnForTheSameStream) {
  vorma::testing::TempFolder dir{"vorma-info-frame"};
  const fs::path path = dir.path() / "audio.mp3";
  {
    auto sink = EncoderSink::create(path, SinkLayout::Tagged);
    ASSERT_TRUE(sink);
    std::vector<EncoderSink> sinks;
    sinks.push_back(std::move(*sink));
    auto stream = EncoderStream::open(std::move(sinks), lame_codec_opener());
    ASSERT_TRUE(stream);
    stream->feed(tone(3 * 16000 + 123, 0, 440));
    stream->finish();
  }
  auto frames = scan_mp3_frames(path);
  ASSERT_TRUE(frames);
  EXPECT_TRUE(frames->opens_with_info);
  EXPECT_EQ(frames->bytes, fs::file_size(path));
  const std::string bytes = vorma::testing::read_file(path);
  const std::vector<std::uint8_t> tag(
      bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(frames->first_frame_bytes));
  auto crc = file_crc16(path, frames->first_frame_bytes);
  ASSERT_TRUE(crc);
  auto same = extend_info_frame(tag, 0, 0, *crc);
  ASSERT_TRUE(same) << same.error().message;
  // Byte for byte but the seek table (13 + 8 + 8 .. +100), which is made
  // even, and the tag's own CRC over it; that CRC is LAME's.
  constexpr std::size_t kTagCrc = 167;
  for (std::size_t i = 0; i < kTagCrc; ++i) {
    if (i >= 29 && i < 129) continue;
    EXPECT_EQ((*same)[i], tag[i]) << "byte " << i;
  }
  auto stored_crc = [](std::span<const std::uint8_t> frame) {
    return static_cast<std::uint16_t>(frame[kTagCrc] << 8 | frame[kTagCrc + 1]);
  };
  EXPECT_EQ(stored_crc(tag), lame_crc16(std::span(tag).first(kTagCrc)));
  EXPECT_EQ(stored_crc(*same), lame_crc16(std::span(*same).first(kTagCrc)));

  // Ten older frames ahead of the stream play ten frames longer.
  auto longer = extend_info_frame(tag, 10, 2880, *crc);
  ASSERT_TRUE(longer);
  const auto own = audio::mp3_tagged_sample_count(tag);
  ASSERT_TRUE(own);
  EXPECT_EQ(audio::mp3_tagged_sample_count(*longer), *own + 10 * 576);
  EXPECT_EQ(*own, 3u * 16000 + 123);
  EXPECT_FALSE(extend_info_frame(std::span(tag).first(100), 0, 0, 0));
}

} // namespace
} // namespace vorma::app::audio_capture::mp3_encoder
