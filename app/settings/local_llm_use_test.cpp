#include "app/settings/local_llm_use.h"

#include <functional>

#include <gtest/gtest.h>

#include "app/settings/settings.h"

namespace vorma::app::settings {
namespace {

LlmProfile cloud(std::string id) {
  LlmProfile profile;
  profile.id = std::move(id);
  profile.name = "Cloud";
  profile.provider = LlmProviderKind::OpenAi;
  return profile;
}

DictationAppOverride app_override(std::optional<bool> enabled, std::optional<std::string> profile) {
  DictationAppOverride entry;
  entry.id = "app";
  entry.cleanup_enabled = enabled;
  entry.cleanup_profile_id = std::move(profile);
  return entry;
}

TEST(UsesLocalLlm, SummariesOrAnyDictationCleanUpOnTheLocalKind) {
  struct Case {
    const char* what;
    std::function<void(Settings&)> change;
    bool dictation;
    bool uses;
  };
  const auto summaries_off = [](Settings& s) { s.auto_summarize = false; };
  const Case cases[] = {
      {"fresh settings: summaries on the built-in profile", [](Settings&) {}, false, true},
      {"summaries off", summaries_off, false, false},
      {"summaries on a cloud profile",
       [](Settings& s) {
         s.llm.profiles.push_back(cloud("gpt"));
         s.llm.summary_profile_id = "gpt";
       },
       false, false},
      {"summary profile gone", [](Settings& s) { s.llm.summary_profile_id = "gone"; }, false,
       false},
      {"the first profile of an id counts",
       [](Settings& s) { s.llm.profiles.insert(s.llm.profiles.begin(), cloud("local")); }, false,
       false},
      {"global clean-up on the built-in profile",
       [&](Settings& s) {
         summaries_off(s);
         s.dictation_cleanup_enabled = true;
         s.dictation_cleanup_profile_id = "local";
       },
       true, true},
      {"global clean-up on without a profile",
       [&](Settings& s) {
         summaries_off(s);
         s.dictation_cleanup_enabled = true;
       },
       false, false},
      {"global clean-up off, its profile local",
       [&](Settings& s) {
         summaries_off(s);
         s.dictation_cleanup_profile_id = "local";
       },
       false, false},
      {"only an override turns a local clean-up on",
       [&](Settings& s) {
         summaries_off(s);
         s.llm.profiles.push_back(cloud("gpt"));
         s.dictation_cleanup_profile_id = "gpt";
         s.dictation_app_overrides = {app_override(false, "local"), app_override(true, "local")};
       },
       true, true},
      {"an override takes the global profile",
       [&](Settings& s) {
         summaries_off(s);
         s.dictation_cleanup_profile_id = "local";
         s.dictation_app_overrides = {app_override(true, std::nullopt)};
       },
       true, true},
      {"an override takes the global switch",
       [&](Settings& s) {
         summaries_off(s);
         s.dictation_app_overrides = {app_override(std::nullopt, "local")};
       },
       false, false},
      {"an override on a cloud profile",
       [&](Settings& s) {
         summaries_off(s);
         s.llm.profiles.push_back(cloud("gpt"));
         s.dictation_app_overrides = {app_override(true, "gpt")};
       },
       false, false},
      {"no profiles at all",
       [&](Settings& s) {
         s.llm.profiles.clear();
         s.dictation_cleanup_enabled = true;
         s.dictation_cleanup_profile_id = "local";
       },
       false, false},
  };
  for (const Case& c : cases) {
    Settings settings = default_settings();
    c.change(settings);
    EXPECT_EQ(dictation_cleanup_uses_local_llm(settings), c.dictation) << c.what;
    EXPECT_EQ(uses_local_llm(settings), c.uses) << c.what;
  }
}

} // namespace
} // namespace vorma::app::settings
