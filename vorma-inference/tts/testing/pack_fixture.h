// A private copy of the fixture voice pack for one test, which the test may
// break: one metadata key changed, a model swapped for one of the fixture's
// variants, the constants or a voice rewritten, a file deleted. The copy is
// removed when the fixture goes. Only for test executables (the fixture models
// folder lies beside their own folder).
//
//   vorma::inference::tts::testing::PackFixture pack;
//   pack.set_metadata("flowlm_layers", 6);
//   pack.use_model("flowlm_step", "flowlm_step_cache_999.onnx");
//   pack.write_voice("ash", voice_tensors(2, 717));
//   auto loaded = load_voice_pack(pack.dir(), "ash");
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vorma-core/json.h"
#include "vorma-core/testing/temp_dir.h"
#include "vorma-inference/testing/fixture_models.h"
#include "vorma-inference/tts/testing/safetensors_writer.h"

namespace vorma::inference::tts::testing {

inline std::filesystem::path fixture_pack_dir() {
  return vorma::inference::testing::fixture_model("tts");
}

// A single model file of tts_variants/, e.g. "flowlm_step_cache_999.onnx".
inline std::filesystem::path fixture_pack_variant(std::string_view file) {
  return vorma::inference::testing::fixture_model("tts_variants") / file;
}

// The tensors of a voice file: `cache` F32 [layers, 2, 1, offset, 16, 64]
// (1024 values a position) filled with `value`, and `offset` I64 [1].
inline std::vector<SafetensorEntry> voice_tensors(std::uint64_t layers, std::int64_t offset,
                                                  float value = 0.1f) {
  const auto positions = static_cast<std::uint64_t>(offset < 0 ? 0 : offset);
  const std::vector<float> cache(layers * 2 * positions * 1024, value);
  return {f32_tensor("cache", {layers, 2, 1, positions, 16, 64}, cache),
          i64_tensor("offset", {1}, {offset})};
}

class PackFixture {
public:
  explicit PackFixture(std::string_view prefix = "vorma-tts-pack") : folder_(prefix) {
    if (!std::filesystem::is_directory(fixture_pack_dir()))
      throw std::runtime_error("no fixture voice pack at " + fixture_pack_dir().string());
    std::filesystem::copy(fixture_pack_dir(), dir(), std::filesystem::copy_options::recursive);
  }

  const std::filesystem::path& dir() const { return folder_.path(); }
  // A file of the copy, e.g. "voices/ash.safetensors".
  std::filesystem::path file(std::string_view relative) const { return dir() / relative; }

  OrderedJson metadata() const {
    return OrderedJson::parse(vorma::testing::read_file(file("metadata.json")));
  }
  void write_metadata(const OrderedJson& metadata) const {
    vorma::testing::write_file(file("metadata.json"), metadata.dump(2));
  }
  // Sets one top-level key of metadata.json, keeping the others and their order.
  void set_metadata(const std::string& key, OrderedJson value) const {
    edit_metadata([&](OrderedJson& metadata) { metadata[key] = std::move(value); });
  }
  void remove_metadata(const std::string& key) const {
    edit_metadata([&](OrderedJson& metadata) { metadata.erase(key); });
  }
  // Any other change, e.g. a nested key: metadata["frames_after_eos"]["short"] = 0.
  void edit_metadata(const std::function<void(OrderedJson&)>& edit) const {
    OrderedJson metadata = this->metadata();
    edit(metadata);
    write_metadata(metadata);
  }

  // Puts a model of tts_variants/ in place of the stage's model
  // ("flowlm_step" -> flowlm_step.onnx).
  void use_model(std::string_view stage, std::string_view variant_file) const {
    std::filesystem::copy_file(fixture_pack_variant(variant_file),
                               file(std::string(stage) + ".onnx"),
                               std::filesystem::copy_options::overwrite_existing);
  }

  void write_constants(const std::vector<SafetensorEntry>& tensors) const {
    write_safetensors(file("constants.safetensors"), tensors);
  }
  // Writes voices/<name>.safetensors (a new voice or over an existing one).
  void write_voice(std::string_view name, const std::vector<SafetensorEntry>& tensors) const {
    write_safetensors(voice_file(name), tensors);
  }
  std::filesystem::path voice_file(std::string_view name) const {
    return dir() / "voices" / (std::string(name) + ".safetensors");
  }
  void write_file(std::string_view relative, const std::string& bytes) const {
    vorma::testing::write_file(file(relative), bytes);
  }

  void remove(std::string_view relative) const {
    if (!std::filesystem::remove(file(relative)))
      throw std::runtime_error("the fixture pack has no " + std::string(relative));
  }

private:
  vorma::testing::TempFolder folder_;
};

} // namespace vorma::inference::tts::testing
