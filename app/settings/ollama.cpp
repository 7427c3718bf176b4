/*
 * Asks a local Ollama server whether it is running and which models it has. ollama_base_url picks
 * the origin, the request functions append a path to it, and a tag list's body goes through
 * fetch_ollama_models into TagEntry records and from there into JSON rows. The two commands run
 * the blocking requests through run_blocking. Failed requests and unreadable bodies are not
 * reported as errors: they end as false or as an empty list.
 */
#include "app/settings/ollama.h"

#include <arpa/inet.h>

#include <chrono>
#include <cstdlib>

#include <fmt/core.h>

#include "app/frame/blocking.h"
#include "app/http/http_client.h"
#include "vorma-core/log.h"
#include "vorma-core/strict_json.h"

namespace vorma::app::settings {

namespace {

constexpr std::string_view kTarget = "vorma_app::settings::ollama";
constexpr std::string_view kFixedBase = "http://127.0.0.1:11434";
constexpr std::chrono::seconds kTagsTimeout{2};
constexpr std::chrono::seconds kProbeTimeout{1};

bool is_success(long status) { return status >= 200 && status <= 299; }

bool is_loopback_host(const std::string& host) {
  // These two are matched as text, because the IPv4 parsing below cannot read them.
  if (host == "localhost" || host == "::1") return true;
  in_addr address{};
  // inet_pton takes only the full dotted form, so "127.1" and other host names are refused; no
  // name is looked up.
  if (::inet_pton(AF_INET, host.c_str(), &address) != 1) return false;
  return (ntohl(address.s_addr) >> 24) == 127;
}

// The tag list's records are read by hand so that a value of the wrong type
// makes the whole list unreadable instead of throwing or being guessed at.
std::optional<std::optional<std::string>> optional_text(const Json& object, std::string_view key) {
  // The two optionals mean different things: an empty outer one says the value has the wrong type,
  // an empty inner one that it is absent or null.
  const auto it = object.find(key);
  if (it == object.end() || it->is_null()) return std::optional<std::string>();
  if (!it->is_string()) return std::nullopt;
  return std::optional<std::string>(it->get<std::string>());
}

std::optional<std::optional<std::uint64_t>> optional_count(const Json& object,
                                                           std::string_view key) {
  const auto it = object.find(key);
  if (it == object.end() || it->is_null()) return std::optional<std::uint64_t>();
  // The count must be a non-negative integer; -1, 1.5 and "7" all make the entry unreadable.
  if (!it->is_number_unsigned()) return std::nullopt;
  return std::optional<std::uint64_t>(it->get<std::uint64_t>());
}

std::optional<std::optional<TagDetails>> read_details(const Json& entry) {
  const auto it = entry.find("details");
  if (it == entry.end() || it->is_null()) return std::optional<TagDetails>();
  if (!it->is_object()) return std::nullopt;
  auto parameter_size = optional_text(*it, "parameter_size");
  auto family = optional_text(*it, "family");
  // One field of the wrong type spoils the record, while missing fields are fine.
  if (!parameter_size || !family) return std::nullopt;
  return std::optional<TagDetails>(TagDetails{std::move(*parameter_size), std::move(*family)});
}

std::optional<TagEntry> read_entry(const Json& entry) {
  if (!entry.is_object()) return std::nullopt;
  const auto name = entry.find("name");
  // The name is the only required field; without it the entry, and so the list, is unreadable.
  if (name == entry.end() || !name->is_string()) return std::nullopt;
  auto size = optional_count(entry, "size");
  auto details = read_details(entry);
  auto remote_host = optional_text(entry, "remote_host");
  if (!size || !details || !remote_host) return std::nullopt;
  return TagEntry{name->get<std::string>(), *size, std::move(*details), std::move(*remote_host)};
}

} // namespace

std::optional<std::string> loopback_ollama_origin(std::string_view text) {
  // Only an origin: no user, query or fragment rides along.
  if (text.find_first_of("@?#") != std::string_view::npos) return std::nullopt;
  const auto parts = http::parse_url(text);
  if (!parts || parts->scheme != "http" || parts->path != "/") return std::nullopt;
  if (!is_loopback_host(parts->host)) return std::nullopt;
  // parse_url gives an IPv6 host without brackets, but a URL needs them to tell the address from
  // the port.
  const std::string host = parts->host == "::1" ? "[::1]" : parts->host;
  // Rebuilt from host and port without the closing slash, since callers append paths such as
  // "/api/tags".
  return fmt::format("http://{}:{}", host, parts->port);
}

std::string ollama_base_url() {
  const char* override = std::getenv("VORMA_OLLAMA_BASE");
  // A variable that is set but empty counts as not set and causes no warning.
  if (override == nullptr || *override == '\0') return std::string(kFixedBase);
  if (auto origin = loopback_ollama_origin(override)) return *origin;
  log::warn(kTarget, "VORMA_OLLAMA_BASE is not plain http to a loopback host; using {}",
            kFixedBase);
  return std::string(kFixedBase);
}

std::optional<std::string> list_ollama_tags() { return list_ollama_tags(ollama_base_url()); }

std::optional<std::string> list_ollama_tags(std::string_view base) {
  auto client = http::HttpClient::create({.timeout = kTagsTimeout});
  if (!client) return std::nullopt;
  auto answer = client->send(
      {.method = "GET", .url = std::string(base) + "/api/tags", .headers = {}, .body = {}});
  if (!answer || !is_success(answer->status)) return std::nullopt;
  return std::move(answer->body);
}

// Makes no request itself; it only reads a body that list_ollama_tags has fetched.
std::vector<TagEntry> fetch_ollama_models(std::string_view body) {
  auto value = parse_strict_json(body);
  if (!value || !value->is_object()) return {};
  const auto models = value->find("models");
  if (models == value->end() || !models->is_array()) return {};
  std::vector<TagEntry> entries;
  entries.reserve(models->size());
  for (const Json& item : *models) {
    auto entry = read_entry(item);
    // One unreadable entry empties the whole result, entries already read included, so callers
    // never get a partial list.
    if (!entry) return {};
    entries.push_back(std::move(*entry));
  }
  return entries;
}

bool ollama_answers(std::string_view base) {
  auto client = http::HttpClient::create({.timeout = kProbeTimeout});
  if (!client) return false;
  auto answer =
      client->send({.method = "GET", .url = std::string(base) + "/", .headers = {}, .body = {}});
  // Only the status counts; the body is not looked at.
  return answer && is_success(answer->status);
}

OrderedJson ollama_models_json(const std::vector<TagEntry>& models) {
  OrderedJson list = OrderedJson::array();
  for (const TagEntry& model : models) {
    OrderedJson row;
    row["name"] = model.name;
    row["size"] = optional_json(model.size);
    // Missing details and details without a parameter size both come out as null.
    row["parameterSize"] =
        model.details ? optional_json(model.details->parameter_size) : OrderedJson(nullptr);
    list.push_back(std::move(row));
  }
  return list;
}

CommandResult settings_check_ollama_command(CommandContext& call) {
  VORMA_ASSIGN_OR_RETURN(const bool answers, run_blocking<bool>(call.app(), [] {
                           return Result<bool>(ollama_answers(ollama_base_url()));
                         }));
  return OrderedJson(answers);
}

CommandResult settings_list_ollama_models_command(CommandContext& call) {
  VORMA_ASSIGN_OR_RETURN(auto body, run_blocking<std::optional<std::string>>(call.app(), [] {
                           return Result<std::optional<std::string>>(list_ollama_tags());
                         }));
  // A missing body is treated like an unreadable one, so this command answers an empty list when
  // the server is down; settings_check_ollama_command is the one that tells the two apart.
  return ollama_models_json(fetch_ollama_models(body.value_or("")));
}

} // namespace vorma::app::settings
