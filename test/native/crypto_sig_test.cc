// Re-encoding DSA and ECDSA signatures between DER and IEEE P1363: what
// converts, and what must fail rather than hand back a wrong signature.

#include <gtest/gtest.h>
#include <openssl/ec.h>
#include <openssl/evp.h>

#include <string>
#include <vector>

#include "crypto/crypto_sig.h"

namespace {

using vorn::crypto::ByteSource;
using vorn::crypto::ConvertDERToP1363;
using vorn::crypto::ConvertSignatureToDER;
using vorn::crypto::EVPKeyPointer;
using vorn::crypto::GetBytesOfRS;
using vorn::crypto::kNoDsaSignature;
using vorn::crypto::ManagedEVPPKey;

std::vector<unsigned char> Hex(const std::string& hex) {
  std::vector<unsigned char> out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    out.push_back(static_cast<unsigned char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return out;
}

ManagedEVPPKey NewKey(const char* type, const char* curve) {
  EVP_PKEY* pkey = curve != nullptr ? EVP_PKEY_Q_keygen(nullptr, nullptr, type, curve)
                                    : EVP_PKEY_Q_keygen(nullptr, nullptr, type);
  return ManagedEVPPKey(EVPKeyPointer(pkey));
}

TEST(CryptoSigTest, DERToP1363PadsBothNumbers) {
  // SEQUENCE { INTEGER 1, INTEGER 0x0102 } into two 4-byte halves.
  std::vector<unsigned char> der = Hex("300702010102020102");
  unsigned char out[8];
  ASSERT_TRUE(ConvertDERToP1363(der.data(), der.size(), out, 4));
  EXPECT_EQ(std::vector<unsigned char>(out, out + 8), Hex("0000000100000102"));
}

TEST(CryptoSigTest, DERToP1363FailsInsteadOfTruncating) {
  struct Case {
    const char* name;
    std::string der;
  } cases[] = {
      // s has three significant bytes; n is 2.
      {"s too long", "3008020101020301ffff"},
      {"r too long", "3008020301ffff020101"},
      {"not DER", "00"},
      {"truncated", "300702010102"},
      {"empty", ""},
  };
  for (const Case& c : cases) {
    std::vector<unsigned char> der = Hex(c.der);
    unsigned char out[4];
    EXPECT_FALSE(ConvertDERToP1363(der.data(), der.size(), out, 2)) << c.name;
  }
}

TEST(CryptoSigTest, SizesOfRAndS) {
  EXPECT_EQ(GetBytesOfRS(NewKey("EC", "P-256")), 32u);
  EXPECT_EQ(GetBytesOfRS(NewKey("EC", "P-521")), 66u);
  EXPECT_EQ(GetBytesOfRS(NewKey("ED25519", nullptr)), kNoDsaSignature);
}

TEST(CryptoSigTest, P1363ToDERRoundTrips) {
  ManagedEVPPKey key = NewKey("EC", "P-256");
  std::vector<unsigned char> p1363(64, 0);
  p1363[31] = 7;
  p1363[63] = 9;
  ByteSource der = ConvertSignatureToDER(
      key, ByteSource::Foreign(p1363.data(), p1363.size()));
  ASSERT_NE(der.data(), nullptr);
  unsigned char back[64];
  ASSERT_TRUE(ConvertDERToP1363(der.data<unsigned char>(), der.size(), back, 32));
  EXPECT_EQ(std::vector<unsigned char>(back, back + 64), p1363);

  // Any other length is malformed: an empty result.
  ByteSource short_sig = ConvertSignatureToDER(
      key, ByteSource::Foreign(p1363.data(), 63));
  EXPECT_EQ(short_sig.data(), nullptr);
  // Keys without the form get the bytes back unchanged.
  ByteSource same = ConvertSignatureToDER(
      NewKey("ED25519", nullptr), ByteSource::Foreign(p1363.data(), 5));
  EXPECT_EQ(same.data(), p1363.data());
  EXPECT_EQ(same.size(), 5u);
}

}  // namespace
