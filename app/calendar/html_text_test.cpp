/*
 * Runs tables of input and expected output through decode_html_entities, html_to_text and
 * rfc3339_seconds. Most failure messages carry the input, so a failing row can be told from its
 * neighbours. The HTML tables compare finished text, after the final tidying, so their
 * expectations cover tag handling and white space together.
 */
#include "app/calendar/html_text.h"

#include <gtest/gtest.h>

namespace vorma::app::calendar {
namespace {

struct TextCase {
  std::string_view input;
  std::string_view expected;
};

TEST(HtmlTextTest, CharacterReferencesDecodeInOnePass) {
  // The numeric cases cover decimal, both cases of the hex marker and a plus sign. The results are
  // UTF-8 bytes: 128512 is U+1F600 and takes four, U+20AC takes three.
  const TextCase cases[] = {
      {"a &lt;b&gt; &amp; &quot;c&quot; &apos;d&apos;", "a <b> & \"c\" 'd'"},
      {"x&nbsp;y", "x y"},
      {"&#65;&#x41;&#X41;&#+65;", "AAAA"},
      {"&#x20AC; &#128512;", "\xE2\x82\xAC \xF0\x9F\x98\x80"},
      // An escaped ampersand before a name gives the name's text, not its character.
      {"&amp;lt;", "&lt;"},
      // Names are case-sensitive; unknown names, surrogates and values past
      // U+10FFFF stay as written.
      {"&LT; &bogus; &#xD800; &#x110000; &#; &#x;", "&LT; &bogus; &#xD800; &#x110000; &#; &#x;"},
      {"fish & chips; done", "fish & chips; done"},
      {"&abcdefghijk;", "&abcdefghijk;"}, // a name over 10 bytes
      {"&abcdefghij;x", "&abcdefghij;x"}, // 10 bytes but unknown
      {"no semicolon &amp here", "no semicolon &amp here"},
      // After a literal "&" the scan goes on inside the would-be name.
      {"&x&amp;", "&x&"},
      {"tail &", "tail &"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(decode_html_entities(c.input), c.expected) << c.input;
}

TEST(HtmlTextTest, BlockElementsBecomeLines) {
  // The unclosed items in "<ol><li>A<li>B</ol>" still get separate lines, because an opening
  // "<li>" ends a line that has text on it. In the "next" case the spaces before the word stay and
  // those after it go.
  const TextCase cases[] = {
      {"<p>One</p><p>Two</p>", "One\nTwo"},
      {"Intro<ul><li>First</li><li>Second</li></ul>After", "Intro\n- First\n- Second\nAfter"},
      {"<ol><li>A<li>B</ol>", "- A\n- B"},
      {"a<br>b<br/>c<BR />d</br>e", "a\nb\nc\nd\ne"},
      {"<div>x</div><div>y</div>", "x\ny"},
      {"<h1>Title</h1>Body<h6>Small</h6>", "Title\nBody\nSmall"},
      {"<table><tr><td>a</td></tr><tr><td>b</td></tr></table>", "a\nb"},
      // Runs of blank lines shrink to one; a first blank line stays.
      {"a<br><br><br><br>b", "a\n\nb"},
      {"<br>a", "\na"},
      {"line   <br>  next  \t", "line\n  next"},
      {"<p>Done</p>\n\n", "Done"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(html_to_text(c.input), c.expected) << c.input;
}

TEST(HtmlTextTest, TagsThatDoNotParseStayAsText) {
  // Removing a comment leaves the spaces on both sides of it, hence the two in "a  b". A "style"
  // element loses its tags but not its content.
  const TextCase cases[] = {
      {"1 < 2 and 3 <4", "1 < 2 and 3 <4"},
      {"a <!-- hidden --> b", "a  b"},
      {"a <!-- never closed", "a <!-- never closed"},
      {"<!DOCTYPE html><b>bold</b>", "bold"},
      {"<o:p>Office</o:p>", "Office"},
      {"<a-b>kept", "<a-b>kept"},
      {"<p", "<p"},
      {"x<", "x<"},
      {"<span class=\"c\">styled</span> &amp; more", "styled & more"},
      {"<style>p{}</style>Text", "p{}Text"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(html_to_text(c.input), c.expected) << c.input;
}

TEST(HtmlTextTest, LinksShowTheirAddressUnlessTheTextDoes) {
  // The address is added only when the link's text is neither blank, nor begins like a web
  // address, nor equals the target. References inside the address are decoded as well, so "&amp;"
  // shows as "&".
  const TextCase cases[] = {
      {"<a href=\"https://zoom.us/j/1\">Join</a>", "Join (https://zoom.us/j/1)"},
      {"<A HREF='https://x.example/?a=1&amp;b=2'>Doc</A>", "Doc (https://x.example/?a=1&b=2)"},
      {"<a href=https://x.example/p title=t>Page</a>", "Page (https://x.example/p)"},
      {"<a href=\"https://zoom.us/j/1\">https://zoom.us/j/1</a>", "https://zoom.us/j/1"},
      {"<a href=\"https://x.example\">www.x.example</a>", "www.x.example"},
      {"<a href=\"https://x.example\"> </a>", ""},
      {"<a href=\"mailto:ann@example.com\">ann@example.com</a>", "ann@example.com"},
      {"<a href=\"mailto:ann@example.com\">Ann</a>", "Ann (mailto:ann@example.com)"},
      {"<a href=\"notes\">notes</a>", "notes"},
      {"<a name=\"top\">Top</a>", "Top"},
      {"<a href=\"\">Empty</a>", "Empty"},
      // A later link replaces one that never closed.
      {"<a href=\"https://a.example\">A <a href=\"https://b.example\">B</a>",
       "A B (https://b.example)"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(html_to_text(c.input), c.expected) << c.input;
}

TEST(HtmlTextTest, Rfc3339InstantsReadWithTheirOffset) {
  // 2025-03-04 is day 20151 since the epoch: 20151 * 86400 + 9 * 3600 + 30 * 60 = 1741080600.
  const double march_4 = 1741080600.0; // 2025-03-04T09:30:00Z
  struct Case {
    std::string_view text;
    std::optional<double> seconds;
  };
  // The offset rows name the same instant in other zones: 04:00 at -05:30 is 04:00 plus 5:30,
  // which is 09:30 UTC. The rows with no value cover impossible dates and hours, a missing zone or
  // seconds, a point without digits, and trailing text.
  const Case cases[] = {
      {"2025-03-04T09:30:00Z", march_4},
      {"2025-03-04t09:30:00z", march_4},
      {"2025-03-04T10:30:00+01:00", march_4},
      {"2025-03-04T04:00:00-05:30", march_4},
      {"2025-03-04T09:30:00.7Z", march_4 + 0.7},
      {"2025-03-04T09:30:00.1234567Z", march_4 + 0.123456},
      {"1970-01-01T00:00:00Z", 0.0},
      {"2024-02-29T00:00:00Z", 1709164800.0},
      {"2025-02-29T00:00:00Z", std::nullopt},
      {"2025-13-01T00:00:00Z", std::nullopt},
      {"2025-03-04T24:00:00Z", std::nullopt},
      {"2025-03-04T09:30:00", std::nullopt},
      {"2025-03-04T09:30:00.Z", std::nullopt},
      {"2025-03-04T09:30:00+0100", std::nullopt},
      {"2025-03-04T09:30Z", std::nullopt},
      {"2025-03-04", std::nullopt},
      {"2025-03-04T09:30:00Z ", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto got = rfc3339_seconds(c.text);
    // Stops the test when one side has a value and the other has not, so both can be dereferenced
    // below.
    ASSERT_EQ(got.has_value(), c.seconds.has_value()) << c.text;
    if (got) {
      // Doubles of this size lie about 2.4e-7 apart, so the tolerance is tight enough to tell a
      // cut seventh digit from a kept one, a difference of 7e-7.
      EXPECT_NEAR(*got, *c.seconds, 1e-7) << c.text;
    }
  }
}

} // namespace
} // namespace vorma::app::calendar
