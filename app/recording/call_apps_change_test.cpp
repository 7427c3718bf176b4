#include "app/recording/call_apps_change.h"

#include <gtest/gtest.h>

#include <string>

namespace vorma::app::recording {
namespace {

using namespace call_apps;

struct DecodeCase {
  const char* name;
  const char* json;
  std::optional<CallAppsChange> expected; // none: does not decode
  std::string error = {};                 // part of the message when it does not
};

TEST(CallAppsChangeDecoding, ReadsEveryKindAndRefusesMalformedChanges) {
  using B = CallAppBehaviour;
  const DecodeCase cases[] = {
      {"assign to an existing app",
       R"({"kind":"assign","id":"Zoom.exe","to":{"kind":"existing","key":"zoom"}})",
       Assign{"Zoom.exe", ExistingTarget{"zoom"}}},
      {"assign to a new app",
       R"({"kind":"assign","id":"x","to":{"kind":"new","name":"Chat","browser":true,"behaviour":"record"}})",
       Assign{"x", NewTarget{"Chat", true, B::Record}}},
      {"new app without behaviour",
       R"({"kind":"assign","id":"x","to":{"kind":"new","name":"Chat","browser":false}})",
       Assign{"x", NewTarget{"Chat", false, std::nullopt}}},
      {"new app without browser", R"({"kind":"assign","id":"x","to":{"kind":"new","name":"Chat"}})",
       std::nullopt, "missing field `browser`"},
      {"target of unknown kind", R"({"kind":"assign","id":"x","to":{"kind":"other","key":"zoom"}})",
       std::nullopt, "unknown variant `other`"},
      {"target not an object", R"({"kind":"assign","id":"x","to":"zoom"})", std::nullopt,
       "invalid type: string \"zoom\", expected internally tagged enum Target"},
      {"removeId", R"({"kind":"removeId","key":"u-1","id":"a"})", RemoveId{"u-1", "a"}},
      {"rename", R"({"kind":"rename","key":"u-1","name":"N"})", Rename{"u-1", "N"}},
      {"rename without name", R"({"kind":"rename","key":"u-1"})", std::nullopt,
       "missing field `name`"},
      {"setBrowser", R"({"kind":"setBrowser","key":"u-1","browser":false})",
       SetBrowser{"u-1", false}},
      {"setBrowser with a string", R"({"kind":"setBrowser","key":"u-1","browser":"yes"})",
       std::nullopt, "invalid type: string \"yes\", expected a boolean"},
      {"delete with a key of no meaning", R"({"kind":"delete","key":"u-1","extra":[1,2]})",
       Delete{"u-1"}},
      {"ignore", R"({"kind":"ignore","id":"a"})", Ignore{"a"}},
      {"unignore", R"({"kind":"unignore","id":"a"})", Unignore{"a"}},
      {"widen", R"({"kind":"widen","id":"us.zoom.xos"})", Widen{"us.zoom.xos"}},
      {"widen with a number", R"({"kind":"widen","id":3})", std::nullopt,
       "invalid type: integer `3`, expected a string"},
      {"setBehaviour of another word",
       R"({"kind":"setBehaviour","key":"zoom","behaviour":"sometimes"})",
       SetBehaviour{"zoom", B::Off}},
      {"setBehaviour ask", R"({"kind":"setBehaviour","key":"zoom","behaviour":"ask"})",
       SetBehaviour{"zoom", B::Ask}},
      {"behaviour in capitals", R"({"kind":"setBehaviour","key":"zoom","behaviour":"Record"})",
       SetBehaviour{"zoom", B::Off}},
      {"behaviour not a string", R"({"kind":"setBehaviour","key":"zoom","behaviour":null})",
       std::nullopt, "invalid type: null, expected a string"},
      {"setEveryBehaviour carries no key", R"({"kind":"setEveryBehaviour","behaviour":"ask"})",
       SetEveryBehaviour{B::Ask}},
      {"not an object", R"(["assign"])", std::nullopt,
       "invalid type: sequence, expected internally tagged enum CallAppsChange"},
      {"no kind", R"({"id":"a"})", std::nullopt, "missing field `kind`"},
      {"kind not a string", R"({"kind":1,"id":"a"})", std::nullopt, "invalid type: integer `1`"},
      {"kind in another case",
       R"({"kind":"Assign","id":"a","to":{"kind":"existing","key":"zoom"}})", std::nullopt,
       "unknown variant `Assign`"},
      {"missing id", R"({"kind":"ignore"})", std::nullopt, "missing field `id`"},
  };
  for (const auto& c : cases) {
    auto decoded = call_apps_change_from_json(Json::parse(c.json));
    if (c.expected) {
      ASSERT_TRUE(decoded) << c.name << ": " << decoded.error().message;
      EXPECT_EQ(*decoded, *c.expected) << c.name;
    } else {
      ASSERT_FALSE(decoded) << c.name;
      EXPECT_NE(decoded.error().message.find(c.error), std::string::npos)
          << c.name << ": " << decoded.error().message;
    }
  }
}

TEST(CallAppsChangeDecoding, RefusalsHaveTheirNumbersAndTextCodes) {
  const std::pair<CallAppsRefusal, std::string_view> codes[] = {
      {CallAppsRefusal::EmptyId, "empty_id"},
      {CallAppsRefusal::EmptyName, "empty_name"},
      {CallAppsRefusal::NameTaken, "name_taken"},
      {CallAppsRefusal::SharedHost, "shared_host"},
      {CallAppsRefusal::Cap, "cap"},
      {CallAppsRefusal::UnknownKey, "unknown_key"},
      {CallAppsRefusal::ShippedApp, "shipped_app"},
      {CallAppsRefusal::TooBroad, "too_broad"},
      {CallAppsRefusal::UnknownId, "unknown_id"}};
  for (std::size_t number = 0; number < std::size(codes); ++number) {
    EXPECT_EQ(static_cast<std::size_t>(codes[number].first), number);
    EXPECT_EQ(refusal_code(codes[number].first), codes[number].second);
  }
}

} // namespace
} // namespace vorma::app::recording
