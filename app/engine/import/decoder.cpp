#include "app/engine/import/decoder.h"

// Placeholder bodies until the decoder is built.
namespace vorma::app::engine {

struct ImportDecoder::State {};

std::expected<ImportDecoder, std::string> ImportDecoder::open(const std::filesystem::path&) {
  return std::unexpected(std::string("Unsupported file. ") + std::string(kSupportedFormatsSentence));
}
ImportDecoder::ImportDecoder(std::unique_ptr<State> state) : state_(std::move(state)) {}
ImportDecoder::ImportDecoder(ImportDecoder&&) noexcept = default;
ImportDecoder& ImportDecoder::operator=(ImportDecoder&&) noexcept = default;
ImportDecoder::~ImportDecoder() = default;
std::uint64_t ImportDecoder::declared_duration_ms() const { return 0; }
std::uint32_t ImportDecoder::declared_sample_rate() const { return 0; }
bool ImportDecoder::finished() const { return true; }
ImportDecoder::Next ImportDecoder::next_block() { return {}; }

} // namespace vorma::app::engine
