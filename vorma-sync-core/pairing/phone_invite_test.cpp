/*
 * Checks the JSON text of a phone invitation and the channels that both ends derive from it. One
 * sample invitation feeds the tests: its secret and label go into the key derivation, and the
 * resulting channels then seal and open each other's frames. A change to the derivation that
 * reaches one end alone shows up as frames that no longer open.
 */
#include "vorma-sync-core/pairing/phone_invite.h"

#include <string>

#include <gtest/gtest.h>

#include "vorma-sync-core/hkdf.h"

namespace vorma::sync {
namespace {

// Each byte field has its own fill value, so swapping two fields changes the expected text. 0x01
// and 0x0f also show that a leading zero digit is kept in the hex.
PhoneInvite sample_invite() {
  PhoneInvite invite;
  invite.group_id.fill(0xab);
  invite.label = "7K3MQX9P";
  invite.secret.fill(0x01);
  invite.device_id.bytes.fill(0xcd);
  invite.ed25519.fill(0x0f);
  invite.x25519.fill(0xf0);
  invite.server = "https://sync.example";
  return invite;
}

TEST(SyncCorePhoneInvite, WritesKeysInOrderWithLowerCaseHex) {
  auto repeat = [](std::string_view pair, int times) {
    std::string out;
    for (int i = 0; i < times; ++i)
      out += pair;
    return out;
  };
  EXPECT_EQ(write_phone_invite(sample_invite()),
            R"({"group_id":")" + repeat("ab", 16) + R"(","label":"7K3MQX9P","secret":")" +
                repeat("01", 32) + R"(","device_id":")" + repeat("cd", 16) + R"(","ed25519":")" +
                repeat("0f", 32) + R"(","x25519":")" + repeat("f0", 32) +
                R"(","server":"https://sync.example"})");
}

TEST(SyncCorePhoneInvite, ServerAddressIsEscapedAsJsonText) {
  PhoneInvite invite = sample_invite();
  invite.server = "https://a\"b";
  // In the raw string the backslash is a character of its own: without it the quote inside the
  // address would end the JSON string early.
  EXPECT_NE(write_phone_invite(invite).find(R"("server":"https://a\"b")"), std::string::npos);
}

TEST(SyncCorePhoneInvite, DesktopSendsUnderTheUpperHalfOfTheDerivedBytes) {
  const PhoneInvite invite = sample_invite();
  const ByteView salt{reinterpret_cast<const std::uint8_t*>(invite.label.data()),
                      invite.label.size()};
  // The 64 bytes split into two 32-byte keys: the desktop receives under bytes 0 to 31 and sends
  // under bytes 32 to 63.
  const Bytes derived = hkdf_sha256(invite.secret, salt, "vorma-sync/v1/phone-channel", 64);
  const PairChannel desktop = phone_channel(invite.secret, invite.label, PhoneChannelEnd::Desktop);
  EXPECT_EQ(Bytes(desktop.send_key.begin(), desktop.send_key.end()),
            Bytes(derived.begin() + 32, derived.end()));
  EXPECT_EQ(Bytes(desktop.receive_key.begin(), desktop.receive_key.end()),
            Bytes(derived.begin(), derived.begin() + 32));
  EXPECT_EQ(desktop.send_counter, 0u);
  EXPECT_EQ(desktop.receive_counter, 0u);
}

TEST(SyncCorePhoneInvite, EachEndOpensWhatTheOtherSealed) {
  const PhoneInvite invite = sample_invite();
  PairChannel desktop = phone_channel(invite.secret, invite.label, PhoneChannelEnd::Desktop);
  PairChannel phone = phone_channel(invite.secret, invite.label, PhoneChannelEnd::Phone);
  const Bytes hello{1, 2, 3};
  auto to_phone = seal_frame(desktop, hello);
  ASSERT_TRUE(to_phone);
  EXPECT_EQ(open_frame(phone, *to_phone), hello);
  auto to_desktop = seal_frame(phone, hello);
  ASSERT_TRUE(to_desktop);
  EXPECT_EQ(open_frame(desktop, *to_desktop), hello);
}

TEST(SyncCorePhoneInvite, AnotherLabelGivesKeysThatDoNotOpen) {
  const PhoneInvite invite = sample_invite();
  PairChannel desktop = phone_channel(invite.secret, invite.label, PhoneChannelEnd::Desktop);
  // Same secret, and a label that differs in its last character only (P against Q), so the label
  // alone must change the keys.
  PairChannel stranger = phone_channel(invite.secret, "7K3MQX9Q", PhoneChannelEnd::Phone);
  auto sealed = seal_frame(desktop, Bytes{9});
  ASSERT_TRUE(sealed);
  EXPECT_FALSE(open_frame(stranger, *sealed));
}

} // namespace
} // namespace vorma::sync
