#include "app/settings/ollama.h"

namespace vorma::app::settings {

std::string ollama_base_url() { return "http://127.0.0.1:11434"; }

std::optional<std::string> list_ollama_tags() { return std::nullopt; }

std::vector<TagEntry> fetch_ollama_models(std::string_view) { return {}; }

CommandResult settings_check_ollama_command(CommandContext&) { return fail("not built yet"); }

CommandResult settings_list_ollama_models_command(CommandContext&) { return fail("not built yet"); }

} // namespace vorma::app::settings
