#include "app/app_commands/external_url.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/commands/testing/dispatch_fixture.h"
#include "app/frame/app_handle.h"
#include "app/frame/runtime.h"
#include "platform/shell/testing/fake_opener.h"
#include "platform/shell/testing/fake_shell.h"

namespace vorma::app::app_commands {
namespace {

class OpenExternalUrlTest : public commands::testing::DispatchTest {
protected:
  testing::Answers::Answer open(const std::string& url) {
    return call("open_external_url", {{"url", url}});
  }
};

TEST_F(OpenExternalUrlTest, OpensOnlyTheAllowedSchemes) {
  struct Case {
    std::string url;
    bool opened;
  };
  const std::vector<Case> cases = {
      {"https://example.com/a?b=c#d", true},
      {"HTTPS://EXAMPLE.COM/", true},
      {"http://127.0.0.1:8080/", true},
      {"mailto:someone@example.com?subject=Notes", true},
      {"tel:+441234567890", true},
      {"x-apple.systempreferences:com.apple.preference.security", true},
      {"hTtP:relative", true},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"data:text/html,<b>x</b>", false},
      {"ftp://example.com/", false},
      {"vorma://localhost/index.html", false},
      {"ms-settings:privacy-microphone", false},
      {" https://example.com/", false}, // the scheme is the text before the colon
      {"https", false},                 // no colon at all
      {"example.com/https:", false},
      {"", false},
      {"httpss://example.com/", false},
      {"ｈttps://example.com/", false}, // only ASCII letters fold
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    const auto before = opener->calls().size();
    const auto answer = open(c.url);
    EXPECT_EQ(answer.ok, c.opened);
    if (c.opened) {
      EXPECT_EQ(answer.value, nullptr);
      ASSERT_EQ(opener->calls().size(), before + 1);
      EXPECT_EQ(opener->calls().back(), "open_url " + c.url); // the whole url, unchanged
    } else {
      EXPECT_EQ(answer.value, "refusing to open " + c.url);
      EXPECT_EQ(opener->calls().size(), before);
    }
    EXPECT_EQ(external_url_allowed(c.url), c.opened);
  }
}

TEST_F(OpenExternalUrlTest, TheOpenersErrorIsTheAnswer) {
  opener->fail_with("No application is registered as handling this file");
  const auto answer = open("mailto:a@example.com");
  EXPECT_FALSE(answer.ok);
  EXPECT_EQ(answer.value, "No application is registered as handling this file");
}

TEST_F(OpenExternalUrlTest, AUrlThatIsNotTextIsAnInvalidArgument) {
  testing::Answers answers;
  ASSERT_TRUE(dispatch_command(app, answers.call("open_external_url", {{"url", 3}})));
  EXPECT_FALSE(answers.at(0).ok);
  EXPECT_TRUE(opener->calls().empty());
}

} // namespace
} // namespace vorma::app::app_commands
