/*
 * Pins the text of each hash label, and the digests of an empty message and of "abc" under it, to
 * fixed values. A change to a label, the separator or the order of the hashed bytes makes it fail.
 */
#include "vorma-sync-core/labelled_hash.h"

#include <gtest/gtest.h>

#include "vorma-sync-core/hex.h"

namespace vorma::sync {
namespace {

TEST(SyncCoreLabelledHash, MatchesSha256OfLabelSeparatorAndMessage) {
  struct Case {
    HashLabel label;
    std::string_view text;
    // With no message only the label and the separator are hashed, 22 + 1 = 23 bytes for the
    // envelope label.
    std::string_view empty;
    std::string_view abc;
  };
  const Case cases[] = {
      {HashLabel::Envelope, "vorma-sync/v1/envelope",
       "96cb0b231b9c0153cfc5312f54cc2dbe623ac3627cc571fcdad66bd8900a5638",
       "58b2895795a9dcf51ac263094cb1c0eaca16ce4102bee91162348be4d732a955"},
      {HashLabel::Request, "vorma-sync/v1/request",
       "51fef321685579d9ac3d23c17d2d3ae461adf91820a34882988170822a729b52",
       "7d8cdff7eb7b4df4764a7c43504f8f1d83118d63f35e762a23487a21afbe3358"},
      {HashLabel::Roster, "vorma-sync/v1/roster",
       "7018726245d419805065ae5744e0448872031576819812dc15725bb3a0720ac0",
       "179f06a28e4ce7eb46c989552bd98a985794e98c41fc837e82929c1cc9457a5e"},
      {HashLabel::Join, "vorma-sync/v1/join",
       "d26d541ef20ac9ec4c41ac87221071d9adc38840298228c468011317285295a1",
       "68b622b70c8d97bc899600e66ba5a23c14e09f2cfd0400b3234e8f47e0fa4143"},
      {HashLabel::PhoneReply, "vorma-sync/v1/phone-reply",
       "7c27ff76a0a9d1fcd02a99a26d2109f5503333777cd0eef3f563805e6c90fad9",
       "7aa8921af607c18015f0e10c1f6e80cb97a84fe09ff247b0bdf4ebbc6d0b8e92"},
  };
  const Bytes abc = {'a', 'b', 'c'};
  for (const Case& c : cases) {
    // Checked apart from the digests, so a changed label can be told from a changed framing.
    EXPECT_EQ(label_text(c.label), c.text);
    EXPECT_EQ(to_hex(labelled_hash(c.label, {})), c.empty) << c.text;
    EXPECT_EQ(to_hex(labelled_hash(c.label, abc)), c.abc) << c.text;
  }
}

} // namespace
} // namespace vorma::sync
