#include "app/speaker/voiceref_shards.h"

// Placeholder until this module is built.
namespace vorma::app::speaker {

bool is_voiceref_meeting_id(std::string_view meeting_id) { return false; }

void scramble_voiceref_bytes(std::span<std::uint8_t> bytes, std::string_view key,
                             std::uint64_t file_position) {}

std::optional<ShardName> parse_shard_file_name(std::string_view file_name) { return {}; }

std::vector<std::uint32_t> list_numbered_shards(const std::filesystem::path& voicerefs,
                                                std::string_view meeting_id) {
  return {};
}

std::uint32_t next_shard_number(const std::filesystem::path& voicerefs,
                                std::string_view meeting_id) {
  return {};
}

std::filesystem::path shard_path(const std::filesystem::path& voicerefs,
                                 std::string_view meeting_id, std::uint32_t number) {
  return {};
}

std::filesystem::path legacy_voiceref_path(const std::filesystem::path& voicerefs,
                                           std::string_view meeting_id, int source_flag) {
  return {};
}

Status write_voiceref_file(const std::filesystem::path& path, std::string_view meeting_id,
                           double offset, std::span<const std::uint8_t> payload) {
  return fail("not built yet");
}

bool archive_voiceref_audio(const std::filesystem::path& source,
                            const std::filesystem::path& voicerefs, std::string_view meeting_id,
                            double offset) {
  return false;
}

std::optional<Clip> shard_file_reader(const std::filesystem::path& path,
                                      std::optional<std::string_view> key, std::size_t header,
                                      double start, double end) {
  return {};
}

ClipExtractor session_audio_window(std::filesystem::path data_file, double offset) { return {}; }

std::vector<ShardEntry> open_shard_set(const std::filesystem::path& voicerefs,
                                       std::string_view meeting_id) {
  return {};
}

std::optional<Clip> read_shard_set_window(std::span<const ShardEntry> shards,
                                          std::string_view meeting_id, std::string_view source,
                                          double start, double end) {
  return {};
}

} // namespace vorma::app::speaker
