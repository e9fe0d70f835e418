/*
 * Checks Ed25519 key derivation, signing and verification against fixed vectors, then hands the
 * verifier encodings it must refuse. The vectors are kept as hex text, which the helpers turn into
 * the fixed-size arrays of the functions under test. A helper throws on bad hex or a wrong length,
 * so a slip in a vector cannot pass for a refused signature. The second test builds keys and
 * signatures by hand from the neutral point and the group order.
 */
#include "updater/package/Ed25519.h"

#include <gtest/gtest.h>

#include <string>

#include "updater/package/PackageSignature.h"

namespace lumo::package {
namespace {

std::string Bytes(std::string_view hex) {
  const auto bytes = DecodeHex(hex);
  if (!bytes) throw std::invalid_argument("bad hex in a test vector");
  return std::string(bytes->begin(), bytes->end());
}

template <typename Array>
Array FromBytes(const std::string& bytes) {
  Array out{};
  if (bytes.size() != out.size()) throw std::invalid_argument("wrong length in a test vector");
  std::copy(bytes.begin(), bytes.end(), out.begin());
  return out;
}

template <typename Array>
Array FromHex(std::string_view hex) {
  return FromBytes<Array>(Bytes(hex));
}

std::string Hex(const auto& bytes) { return EncodeHex(bytes.data(), bytes.size()); }

// The messages of the OpenSSL vectors below: byte i is (167 i + i/512) mod 256.
std::string PatternMessage(size_t size) {
  std::string m(size, '\0');
  // The product alone repeats every 256 bytes; the shifted term makes each 512-byte block start
  // differently from the one before: byte 0 is 0, byte 512 is 85504 + 1, which leaves 1.
  for (size_t i = 0; i < size; ++i) m[i] = static_cast<char>(i * 167 + (i >> 9));
  return m;
}

struct Vector {
  const char* label;
  const char* seed;
  const char* publicKey;
  std::string message;
  const char* signature;
};

// The key of TEST 1024 in RFC 8032, section 7.1.
constexpr const char* kSeed1024 =
    "f5e5767cf153319517630f226876b86c8160cc583bc013744c6bf255f5cc0ee5";
constexpr const char* kPublic1024 =
    "278117fc144c72340f67d0f2316e8386ceffbf2b2428c9c51fef7c597f1d426e";

// Built during static initialization, where an exception from Bytes would end the program instead
// of failing one test.
const Vector kVectors[] = {
    // RFC 8032, section 7.1.
    {"TEST 1", "9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60",
     "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a", "",
     "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e06522490155"
     "5fb8821590a33bacc61e39701cf9b46bd25bf5f0595bbe24655141438e7a100b"},
    {"TEST 2", "4ccd089b28ff96da9db6c346ec114e0f5b8a319f35aba624da8cf6ed4fb8a6fb",
     "3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c", Bytes("72"),
     "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da"
     "085ac1e43e15996e458f3613d0f11d8c387b2eaeb4302aeeb00d291612bb0c00"},
    {"TEST 3", "c5aa8df43f9f837bedb7442f31dcb7b166d38535076f094b85ce3a2e0b4458f7",
     "fc51cd8e6218a1a38da47ed00230f0580816ed13ba3303ac5deb911548908025", Bytes("af82"),
     "6291d657deec24024827e69c3abe01a30ce548a284743a445e3680d7db5ac3ac"
     "18ff9b538d16f290ae67f760984dc6594a7c15e9716ed28dc027beceea1ec40a"},
    // `openssl pkeyutl -sign -rawin`, around and well past 64 KiB.
    {"1 byte", kSeed1024, kPublic1024, PatternMessage(1),
     "fd55df026188418c57b6713de0a2ba576cc5b3d167c67f9b44520db1ce38bc6b"
     "8264a0c99115c2979a9f750055e799c154e2d6fddc5e4131c11a4a704e3ce303"},
    {"65535 bytes", kSeed1024, kPublic1024, PatternMessage(65535),
     "3ff642e0eef6cd993e72d9a78ff0493c4327b1eba2264af10a456fd1ccd3f7bf"
     "7e1b4db10dd02220d7014208b403ee76dab1e05e44a084b620e1899308918a02"},
    {"65536 bytes", kSeed1024, kPublic1024, PatternMessage(65536),
     "2d36f04b15ca35439c9ca1c5b3c69125d7b4f14a437d649634e7168acafd77a2"
     "03587ae724438d2840765c51c6feeb9b85027b285db73a30f9455b10e50f6803"},
    {"66000 bytes", kSeed1024, kPublic1024, PatternMessage(66000),
     "c08c551f8c013ac36bf65563813bb75542d90019020a1895f2e81a0b2b6726e5"
     "1918b2640eb8e5a7dc652b369f44d216b1b524e200ba5f3719228f12daa4bf05"},
    {"1000000 bytes", kSeed1024, kPublic1024, PatternMessage(1000000),
     "0fcee8f0a1054539a6f2f059f241770c6e9ab20c25f70c3d338411cbe6af0605"
     "02b873f99aa8c2021511d26a8ed3b65536a86cb54588cf4621f7f2c427d7640d"},
};

TEST(Ed25519, SignsAndVerifiesLikeTheReferenceVectorsAndOpenSsl) {
  for (const Vector& v : kVectors) {
    SCOPED_TRACE(v.label);
    const auto seed = FromHex<Seed>(v.seed);
    const auto key = FromHex<PublicKey>(v.publicKey);
    const auto signature = FromHex<Signature>(v.signature);
    EXPECT_EQ(Hex(Ed25519PublicKey(seed)), v.publicKey);
    // Ed25519 draws no random number, so the same seed and message give one exact signature to
    // compare with.
    EXPECT_EQ(Hex(SignEd25519(seed, v.message)), v.signature);
    EXPECT_TRUE(VerifyEd25519(key, v.message, signature));

    // Any other message: one more byte, the last byte changed, the first changed.
    EXPECT_FALSE(VerifyEd25519(key, v.message + '\0', signature));
    // TEST 1 signs the empty message, which has no byte to change, and back() on an empty string
    // is undefined.
    if (!v.message.empty()) {
      std::string changed = v.message;
      changed.back() ^= 0x01;
      EXPECT_FALSE(VerifyEd25519(key, changed, signature));
      changed = v.message;
      changed.front() ^= 0x80;
      EXPECT_FALSE(VerifyEd25519(key, changed, signature));
    }
    // The first 32 bytes of a signature are R and the rest S, so index 10 is in R and index 40 is
    // byte 8 of S.
    Signature other = signature;
    other[10] ^= 0x04;  // in R
    EXPECT_FALSE(VerifyEd25519(key, v.message, other));
    other = signature;
    other[40] ^= 0x04;  // in S
    EXPECT_FALSE(VerifyEd25519(key, v.message, other));
  }
}

// Adds the little-endian numbers `a` and `b` of 32 bytes (no overflow here).
std::string AddLittleEndian(const std::string& a, const std::string& b) {
  std::string sum(32, '\0');
  unsigned carry = 0;
  for (size_t i = 0; i < 32; ++i) {
    // The casts matter where char is signed: 0xED would otherwise count as -19. With S of TEST 2
    // and L, the second bytes give 5a + d3 = 12d, so 2d stays and 1 is carried.
    carry += static_cast<uint8_t>(a[i]) + static_cast<uint8_t>(b[i]);
    sum[i] = static_cast<char>(carry & 0xFF);
    carry >>= 8;
  }
  return sum;
}

TEST(Ed25519, RefusesASecondEncodingOfSAndUndecodablePoints) {
  const std::string order =
      Bytes("edd3f55c1a631258d69cf7a2def9de1400000000000000000000000000000010");
  const std::string zero(32, '\0');
  // The neutral point (0, 1); with it as the key and as R, S = 0 satisfies
  // [S]B = R + [k]A for every message, so only the encodings decide below.
  const std::string neutral = Bytes("01") + std::string(31, '\0');
  // The top bit of the last byte holds the sign of x; x = 0 has no negative, so these bytes decode
  // to no point.
  const std::string neutralSignBitSet = Bytes("01") + std::string(30, '\0') + Bytes("80");
  // p is 2^255 - 19, in little-endian bytes ed ff ... ff 7f, so ee at the start makes p + 1, which
  // reduces to the neutral y = 1.
  const std::string neutralYPlusP =
      Bytes("ee") + std::string(30, '\xFF') + Bytes("7f");  // y = p + 1
  // Each later row differs from the valid first one in one field, so its refusal comes from that
  // field alone.
  struct Case {
    const char* label;
    std::string key, r, s;
    bool valid;
  } cases[] = {
      {"neutral key and R, S = 0", neutral, neutral, zero, true},
      {"S = L, the same point as S = 0", neutral, neutral, order, false},
      {"key with x = 0 and the sign bit set", neutralSignBitSet, neutral, zero, false},
      {"key with y not below p", neutralYPlusP, neutral, zero, false},
      {"R with x = 0 and the sign bit set", neutral, neutralSignBitSet, zero, false},
      {"R with y not below p", neutral, neutralYPlusP, zero, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(
        VerifyEd25519(FromBytes<PublicKey>(c.key), "any message", FromBytes<Signature>(c.r + c.s)),
        c.valid);
  }

  // A genuine signature with L added to its S: the same equation holds, and
  // it is refused all the same.
  const Vector& v = kVectors[1];
  const std::string genuine = Bytes(v.signature);
  // The top byte of S is 00 and that of L is 10, so the sum still has its three highest bits
  // clear. A check of those bits alone would let it through; S has to be compared with L itself.
  const std::string malleated = genuine.substr(0, 32) + AddLittleEndian(genuine.substr(32), order);
  EXPECT_TRUE(
      VerifyEd25519(FromHex<PublicKey>(v.publicKey), v.message, FromHex<Signature>(v.signature)));
  EXPECT_FALSE(
      VerifyEd25519(FromHex<PublicKey>(v.publicKey), v.message, FromBytes<Signature>(malleated)));
}

}  // namespace
}  // namespace lumo::package
