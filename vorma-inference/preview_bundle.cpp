/*
 * Loads the three ONNX models and the side files of a streaming preview bundle from a folder and
 * returns them as one value. A load first probes for one marker file, then loads the models in
 * parallel, and reads metadata and vocabulary last, so a bad side file is reported only after the
 * models have loaded. Failures travel up as results, and most steps put their own prefix before
 * the message from below. The config and the vocabulary are handed out through shared pointers to
 * const data.
 */
#include "vorma-inference/preview_bundle.h"

#include <charconv>
#include <chrono>
#include <limits>
#include <set>
#include <thread>

#include "vorma-core/duration_text.h"
#include "vorma-core/file_bytes.h"
#include "vorma-core/json.h"
#include "vorma-core/log.h"
#include "vorma-inference/session_threads.h"

namespace vorma::inference {

namespace {

// Timings of single models are logged under the first target, those of a whole bundle under the
// second.
constexpr std::string_view kPreviewTarget = "vorma_engine::loader::preview";
constexpr std::string_view kPipelinesTarget = "vorma_engine::loader::pipelines";

// The error_code overload reports failure without throwing, so a path that cannot be examined
// counts as absent just like one that does not exist.
bool can_inspect(const std::filesystem::path& path) {
  std::error_code ec;
  auto status = std::filesystem::status(path, ec);
  return !ec && std::filesystem::exists(status);
}

// A token id key: optional sign, then digits only, within the signed 32-bit range.
vorma::Result<std::int32_t> parse_token_id(std::string_view key) {
  std::string_view digits = key;
  bool negative = false;
  // Only one sign is removed; in "+-5" the second one then fails as an invalid digit.
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
    negative = digits.front() == '-';
    digits.remove_prefix(1);
  }
  if (digits.empty()) return vorma::fail("cannot parse integer from empty string");
  // The sum is held in 64 bits and checked after each digit, so even a very long key is refused
  // before it can overflow. The loop lets 2147483648 through, one above the 32-bit maximum,
  // because -2147483648 needs that magnitude.
  std::int64_t value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return vorma::fail("invalid digit found in string");
    value = value * 10 + (c - '0');
    if (value > std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1)
      return vorma::fail(negative ? "number too small to fit in target type"
                                  : "number too large to fit in target type");
  }
  if (negative) value = -value;
  // Catches the one value the loop lets through without a minus sign, 2147483648.
  if (value > std::numeric_limits<std::int32_t>::max())
    return vorma::fail("number too large to fit in target type");
  return static_cast<std::int32_t>(value);
}

// --- metadata.json fields ----------------------------------------------------

vorma::Result<std::uint64_t> read_u64(const Json& value, std::string_view key) {
  // Refuses negative numbers, strings and fractions, and also 5.0, which the parser holds as a
  // floating-point number.
  if (!value.is_number_unsigned())
    return vorma::fail("invalid value for field `{}`: expected u64, got {}", key, value.dump());
  return value.get<std::uint64_t>();
}

vorma::Result<std::int32_t> read_i32(const Json& value, std::string_view key) {
  if (!value.is_number_integer())
    return vorma::fail("invalid value for field `{}`: expected i32, got {}", key, value.dump());
  // The parser keeps non-negative integers as unsigned and negative ones as signed, so each is
  // compared in its own type. Converting first could hide an overflow: 4294967295 would turn into
  // -1.
  bool fits = value.is_number_unsigned()
                  ? value.get<std::uint64_t>() <=
                        static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())
                  : value.get<std::int64_t>() >= std::numeric_limits<std::int32_t>::min() &&
                        value.get<std::int64_t>() <= std::numeric_limits<std::int32_t>::max();
  if (!fits)
    return vorma::fail("invalid value for field `{}`: {} out of range for i32", key, value.dump());
  return value.is_number_unsigned() ? static_cast<std::int32_t>(value.get<std::uint64_t>())
                                    : static_cast<std::int32_t>(value.get<std::int64_t>());
}

// The first bad item ends the list, and its error names the field because the key is passed on to
// the item reader. An empty array gives an empty list.
template <class T, class Read>
vorma::Result<std::vector<T>> read_list(const Json& value, std::string_view key, Read read) {
  if (!value.is_array())
    return vorma::fail("invalid value for field `{}`: expected a list, got {}", key, value.dump());
  std::vector<T> out;
  for (const auto& item : value) {
    VORMA_ASSIGN_OR_RETURN(auto v, read(item, key));
    out.push_back(v);
  }
  return out;
}

// The order is a contract: a name's index selects its case in set_config_field and is also its
// position when the metadata is written as an array. A name inserted in the middle shifts both.
constexpr std::string_view kConfigFields[] = {
    "sample_rate",       "mel_features",      "chunk_mel_frames",    "pre_encode_cache",
    "total_mel_frames",  "vocab_size",        "blank_idx",           "encoder_dim",
    "decoder_hidden",    "decoder_layers",    "cache_channel_shape", "cache_time_shape",
    "default_prompt_id", "prompt_dictionary", "lang_tag_token_ids"};
// The names up to cache_time_shape must be present; the last three may be left out.
constexpr std::size_t kRequiredFields = 12;

vorma::Status set_config_field(NemotronConfig& c, std::size_t index, const Json& v) {
  std::string_view key = kConfigFields[index];
  // The field is written only after the value has been read successfully, so a failed read leaves
  // it as it was.
  auto u64_into = [&](std::uint64_t& field) -> vorma::Status {
    VORMA_ASSIGN_OR_RETURN(auto r, read_u64(v, key));
    field = r;
    return {};
  };
  switch (index) {
  case 0: return u64_into(c.sample_rate);
  case 1: return u64_into(c.mel_features);
  case 2: {
    // A chunk of no samples would never move a caller's window on.
    if (v.is_number_unsigned() && v.get<std::uint64_t>() == 0)
      return vorma::fail("invalid value for field `{}`: must be at least 1", key);
    return u64_into(c.chunk_mel_frames);
  }
  case 3: return u64_into(c.pre_encode_cache);
  case 4: return u64_into(c.total_mel_frames);
  case 5: return u64_into(c.vocab_size);
  case 6: {
    VORMA_ASSIGN_OR_RETURN(auto r, read_i32(v, key));
    c.blank_idx = r;
    return {};
  }
  case 7: return u64_into(c.encoder_dim);
  case 8: return u64_into(c.decoder_hidden);
  case 9: return u64_into(c.decoder_layers);
  // Both cache shapes are lists of unsigned numbers and share one reader; the index picks the
  // target.
  case 10:
  case 11: {
    VORMA_ASSIGN_OR_RETURN(auto r, read_list<std::uint64_t>(v, key, read_u64));
    (index == 10 ? c.cache_channel_shape : c.cache_time_shape) = std::move(r);
    return {};
  }
  case 12: {
    // An explicit null is accepted and means that there is no default prompt.
    if (v.is_null()) {
      c.default_prompt_id.reset();
      return {};
    }
    VORMA_ASSIGN_OR_RETURN(auto r, read_i32(v, key));
    c.default_prompt_id = r;
    return {};
  }
  case 13: {
    if (!v.is_object())
      return vorma::fail("invalid value for field `{}`: expected a map, got {}", key, v.dump());
    // Cleared first, so the map ends up with the entries of the metadata alone.
    c.prompt_dictionary.clear();
    for (const auto& [name, id] : v.items()) {
      VORMA_ASSIGN_OR_RETURN(auto r, read_i32(id, key));
      c.prompt_dictionary[name] = r;
    }
    return {};
  }
  // Handles index 14, the last name in the table; callers pass no index beyond it.
  default: {
    VORMA_ASSIGN_OR_RETURN(auto r, read_list<std::int32_t>(v, key, read_i32));
    c.lang_tag_token_ids = std::move(r);
    return {};
  }
  }
}

} // namespace

// Reads a JSON object whose keys are token ids written as text and whose values are the pieces.
// One bad key or value fails the whole vocabulary, so a caller does not get a partial one.
vorma::Result<TokenVocab> read_token_vocab(const std::filesystem::path& path) {
  auto text = vorma::read_file_bytes(path);
  if (!text) return vorma::fail("read {}: {}", path.string(), text.error().message);
  Json json;
  try {
    // The parser reports bad text by throwing; the exception is turned into an error result here.
    json = Json::parse(*text);
  } catch (const Json::exception& e) {
    return vorma::fail("vocab json parse: {}", e.what());
  }
  if (!json.is_object()) return vorma::fail("vocab json parse: expected an object of id -> piece");
  TokenVocab vocab;
  for (const auto& [key, piece] : json.items()) {
    if (!piece.is_string())
      return vorma::fail("vocab json parse: piece of {} is not a string", key);
    auto id = parse_token_id(key);
    if (!id) return vorma::fail("vocab id parse {}: {}", key, id.error().message);
    // Keys with different text can mean the same id, such as "7" and "+7"; the one visited last
    // wins.
    vocab[*id] = piece.get<std::string>();
  }
  return vocab;
}

// Searches the whole vocabulary from the start, so the cost grows with its size. If a piece occurs
// under several ids, the first in iteration order is returned.
std::optional<std::int32_t> piece_id(const TokenVocab& vocab, std::string_view piece) {
  for (const auto& [id, text] : vocab)
    if (text == piece) return id;
  return std::nullopt;
}

// Accepts the metadata as an object with named fields or as an array in table order, and fills
// both through set_config_field. Names in an object that the table does not list are ignored.
vorma::Result<NemotronConfig> parse_nemotron_config(std::string_view text) {
  // The reader keeps the last of repeated keys; the metadata must not repeat any.
  std::optional<std::string> duplicate;
  std::set<std::string> seen;
  auto callback = [&](int depth, Json::parse_event_t event, Json& parsed) {
    // Depth 1 means the keys of the outermost object, so repeats inside prompt_dictionary are not
    // reported. Only the first repeated key is remembered, for the message.
    if (event == Json::parse_event_t::key && depth == 1 && !duplicate) {
      auto key = parsed.get<std::string>();
      if (!seen.insert(key).second) duplicate = key;
    }
    // Returning false would drop the element from the parsed result; the callback only watches.
    return true;
  };
  Json json;
  try {
    json = Json::parse(text, callback);
  } catch (const Json::exception& e) {
    return vorma::fail("{}", e.what());
  }
  NemotronConfig config;
  if (json.is_object()) {
    if (duplicate) return vorma::fail("duplicate field `{}`", *duplicate);
    // Walks the table rather than the file, so with several bad fields the error names the first
    // in table order, wherever they stand in the text.
    for (std::size_t i = 0; i < std::size(kConfigFields); ++i) {
      auto found = json.find(kConfigFields[i]);
      if (found == json.end()) {
        if (i < kRequiredFields) return vorma::fail("missing field `{}`", kConfigFields[i]);
        continue;
      }
      VORMA_TRY(set_config_field(config, i, *found));
    }
  } else if (json.is_array()) {
    // 12 to 15 elements are valid; fields past the end of a shorter array keep their defaults.
    if (json.size() < kRequiredFields)
      return vorma::fail("invalid length {}, expected at least {} elements", json.size(),
                         kRequiredFields);
    if (json.size() > std::size(kConfigFields))
      return vorma::fail("invalid length {}, expected at most {} elements", json.size(),
                         std::size(kConfigFields));
    for (std::size_t i = 0; i < json.size(); ++i)
      VORMA_TRY(set_config_field(config, i, json[i]));
  } else {
    return vorma::fail("invalid type: expected struct NemotronConfig, got {}", json.type_name());
  }
  return config;
}

NemotronConfig clone_nemotron_config(const NemotronConfig& config) { return config; }

// Both kinds get the same options, with the thread count derived from the available cores.
SessionOptions preview_session_options(PreviewKind) {
  return SessionOptions{.intra_threads = session_threads(available_cores()).preview,
                        .optimization_level = 3,
                        .retry_without_optimization = false,
                        .gpu_allowed = true};
}

vorma::Result<OnnxModel> load_bundle_file(const std::filesystem::path& folder,
                                          std::string_view file, std::string_view label,
                                          const SessionOptions& options) {
  // A steady clock, so an adjustment of the system time cannot distort the measured duration.
  auto started = std::chrono::steady_clock::now();
  auto model = load_model(options, folder / file);
  // Returns before the log line, so a completion message for a model means that it did load.
  if (!model) return vorma::fail("{} {}: {}", label, file, model.error().message);
  log::info(kPreviewTarget, "[TIMING] {} {} load complete in {}", label, file,
            duration_text(std::chrono::steady_clock::now() - started));
  return std::move(*model);
}

// Loads three models at once, two on their own threads and the third on the calling thread. Each
// load writes only the slot of its index, so no lock is needed, and the result keeps the order of
// the file names.
vorma::Result<std::array<OnnxModel, 3>>
load_models_parallel(const std::filesystem::path& folder,
                     const std::array<std::string_view, 3>& files, std::string_view label,
                     const SessionOptions& options) {
  // Each slot stays empty when its load ended by an exception.
  std::optional<vorma::Result<OnnxModel>> loaded[3];
  {
    auto load_into = [&](std::size_t i) {
      // An exception leaving a thread's function would end the program, so it is caught here and
      // shows up as an empty slot.
      try {
        loaded[i] = load_bundle_file(folder, files[i], label, options);
      } catch (...) {
        loaded[i].reset();
      }
    };
    // The threads refer to load_into and the function's parameters; as they are declared after
    // load_into, they are joined before it is destroyed.
    std::jthread first(load_into, 0);
    std::jthread second(load_into, 1);
    load_into(2);
  } // both threads joined here
  // The slots are read in file order after all loads have finished, so with several failures the
  // earliest file in the list is reported, not the first to fail in time.
  for (auto& slot : loaded) {
    if (!slot) return vorma::fail("{} model load panicked", label);
    VORMA_TRY(*slot);
  }
  // The first dereference opens the optional and the second the result; the loop above has
  // established that both hold a value.
  return std::array<OnnxModel, 3>{std::move(**loaded[0]), std::move(**loaded[1]),
                                  std::move(**loaded[2])};
}

namespace {

vorma::Result<EouBundle> load_eou_preview(const std::optional<std::filesystem::path>& folder) {
  if (!folder) return vorma::fail("no EOU preview bundle dir supplied");
  // Only the first model file is probed, to tell an absent bundle from a broken one; if another
  // file is absent, its own load reports the error.
  if (!can_inspect(*folder / kEouFiles[0]))
    return vorma::fail("no EOU preview bundle at {}", folder->string());
  VORMA_ASSIGN_OR_RETURN(auto models,
                         load_models_parallel(*folder, {kEouFiles[0], kEouFiles[1], kEouFiles[2]},
                                              "eou", preview_session_options(PreviewKind::Eou)));
  auto vocab = read_token_vocab(*folder / "vocab.json");
  if (!vocab) return vorma::fail("EOU vocab.json: {}", vocab.error().message);
  // The names bind by position, so kEouFiles must list encoder, decoder and joint in this order.
  auto& [encoder, decoder, joint] = models;
  return EouBundle{std::move(encoder), std::move(decoder), std::move(joint),
                   std::make_shared<const TokenVocab>(std::move(*vocab))};
}

} // namespace

vorma::Result<NemotronBundle>
load_nemotron_preview(const std::optional<std::filesystem::path>& folder) {
  if (!folder) return vorma::fail("no Nemotron preview bundle dir supplied");
  auto metadata_path = *folder / "metadata.json";
  // The metadata file serves as the marker here, and it is read only after the models have loaded.
  if (!can_inspect(metadata_path))
    return vorma::fail("no Nemotron preview bundle at {}", folder->string());
  VORMA_ASSIGN_OR_RETURN(
      auto models,
      load_models_parallel(*folder, {kNemotronFiles[0], kNemotronFiles[1], kNemotronFiles[2]},
                           "nemotron", preview_session_options(PreviewKind::Nemotron)));
  // Called on the spot, so that read and parse errors share one outer prefix. A field left out
  // gives "Nemotron metadata.json: parse metadata.json: missing field `vocab_size`".
  auto config = [&]() -> vorma::Result<NemotronConfig> {
    auto text = vorma::read_file_bytes(metadata_path);
    if (!text) return vorma::fail("read {}: {}", metadata_path.string(), text.error().message);
    auto parsed = parse_nemotron_config(*text);
    if (!parsed) return vorma::fail("parse metadata.json: {}", parsed.error().message);
    return parsed;
  }();
  if (!config) return vorma::fail("Nemotron metadata.json: {}", config.error().message);
  // This bundle keeps its id-to-piece table in tokenizer.json rather than vocab.json, but in the
  // same format.
  auto vocab = read_token_vocab(*folder / "tokenizer.json");
  if (!vocab) return vorma::fail("Nemotron tokenizer.json: {}", vocab.error().message);
  // Bound by position, so kNemotronFiles must list the preprocessor, the encoder and the joined
  // decoder in this order.
  auto& [preprocessor, encoder, decoder_joint] = models;
  return NemotronBundle{std::make_shared<const NemotronConfig>(std::move(*config)),
                        std::move(preprocessor), std::move(encoder), std::move(decoder_joint),
                        std::make_shared<const TokenVocab>(std::move(*vocab))};
}

// Any kind other than Eou takes the Nemotron path, so a new kind needs its own branch here.
vorma::Result<PreviewBundle>
load_preview_bundle(PreviewKind kind, const std::optional<std::filesystem::path>& folder) {
  if (kind == PreviewKind::Eou) {
    VORMA_ASSIGN_OR_RETURN(auto bundle, load_eou_preview(folder));
    return PreviewBundle{std::move(bundle)};
  }
  VORMA_ASSIGN_OR_RETURN(auto bundle, load_nemotron_preview(folder));
  return PreviewBundle{std::move(bundle)};
}

// Wraps load_preview_bundle with two log lines. Both are written whether or not the load succeeds;
// the outcome is in the returned result, which is passed on unchanged.
vorma::Result<PreviewBundle> load_preview_timed(const std::optional<std::filesystem::path>& folder,
                                                PreviewKind kind) {
  log::info(kPipelinesTarget, "[TIMING] streaming preview load starting");
  auto started = std::chrono::steady_clock::now();
  auto bundle = load_preview_bundle(kind, folder);
  log::info(kPipelinesTarget, "[TIMING] streaming preview load complete in {}",
            duration_text(std::chrono::steady_clock::now() - started));
  return bundle;
}

} // namespace vorma::inference
