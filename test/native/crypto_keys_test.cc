// Key material in memory: secret bytes are cleared before their memory goes
// back, and copies of a key share one OpenSSL key and one mutex.

#include <gtest/gtest.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "crypto/crypto_keys.h"

namespace {

using vorn::crypto::ByteSource;
using vorn::crypto::EVPKeyPointer;
using vorn::crypto::KeyObjectData;
using vorn::crypto::ManagedEVPPKey;

// OpenSSL's allocator can only be replaced before its first allocation, so
// this happens while the test program starts. Freeing a watched block
// records what it held at that moment.
const void* watched = nullptr;
size_t watched_size = 0;
std::vector<unsigned char> freed_contents;

void* WatchMalloc(size_t n, const char*, int) { return malloc(n); }
void* WatchRealloc(void* p, size_t n, const char*, int) {
  return realloc(p, n);
}
void WatchFree(void* p, const char*, int) {
  if (p != nullptr && p == watched) {
    const unsigned char* bytes = static_cast<const unsigned char*>(p);
    freed_contents.assign(bytes, bytes + watched_size);
    watched = nullptr;
  }
  free(p);
}

const bool allocator_replaced =
    CRYPTO_set_mem_functions(WatchMalloc, WatchRealloc, WatchFree) == 1;

// The secret bytes of a new source: `size` bytes of 0xA5.
ByteSource SecretBytes(size_t size) {
  ByteSource::Builder builder(size);
  memset(builder.data<void>(), 0xA5, size);
  return builder.release();
}

void Watch(const void* data, size_t size) {
  watched = data;
  watched_size = size;
  freed_contents.clear();
}

bool FreedAsZeros(size_t size) {
  return watched == nullptr && freed_contents.size() == size &&
         std::all_of(freed_contents.begin(), freed_contents.end(),
                     [](unsigned char c) { return c == 0; });
}

TEST(CryptoKeyMemoryTest, SecretBytesAreClearedWhenFreed) {
  if (!allocator_replaced)
    GTEST_SKIP() << "OpenSSL allocated before the test program started";

  {
    ByteSource source = SecretBytes(48);
    Watch(source.data(), source.size());
    ByteSource moved = std::move(source);  // moving keeps one owner
  }
  EXPECT_TRUE(FreedAsZeros(48));

  // A builder released shorter keeps its block, and all of it is cleared,
  // not only the part the source knows of.
  {
    ByteSource::Builder builder(64);
    memset(builder.data<void>(), 0xA5, 64);
    Watch(builder.data<void>(), 64);
    ByteSource shrunk = builder.release(16);
  }
  EXPECT_TRUE(FreedAsZeros(64));

  // Key data owns its bytes until the last holder lets go.
  std::shared_ptr<KeyObjectData> key =
      KeyObjectData::CreateSecret(SecretBytes(32));
  std::shared_ptr<KeyObjectData> holder = key;
  Watch(key->GetSymmetricKey(), key->GetSymmetricKeySize());
  key.reset();
  EXPECT_EQ(freed_contents.size(), 0u);
  holder.reset();
  EXPECT_TRUE(FreedAsZeros(32));
}

TEST(CryptoKeyMemoryTest, CopiesShareTheKeyAndItsMutex) {
  EVP_PKEY* raw = EVP_PKEY_new_raw_private_key(
      EVP_PKEY_ED25519, nullptr,
      reinterpret_cast<const unsigned char*>(
          "0123456789abcdef0123456789abcdef"),
      32);
  ASSERT_NE(raw, nullptr);
  ManagedEVPPKey key{EVPKeyPointer(raw)};
  ManagedEVPPKey copy = key;
  ManagedEVPPKey assigned;
  EXPECT_FALSE(assigned);
  EXPECT_NE(assigned.mutex(), key.mutex());
  assigned = copy;
  EXPECT_EQ(copy.get(), raw);
  EXPECT_EQ(assigned.get(), raw);
  EXPECT_EQ(copy.mutex(), key.mutex());
  EXPECT_EQ(assigned.mutex(), key.mutex());
  EXPECT_EQ(key.size_of_private_key(), 32u);
  EXPECT_EQ(key.size_of_public_key(), 32u);

  std::shared_ptr<KeyObjectData> data =
      KeyObjectData::CreateAsymmetric(vorn::crypto::kKeyTypePrivate, key);
  EXPECT_EQ(data->GetAsymmetricKey().get(), raw);
  EXPECT_EQ(data->GetAsymmetricKey().mutex(), key.mutex());
  // Every holder has its own OpenSSL reference: the key outlives `key`.
  key = ManagedEVPPKey();
  EXPECT_EQ(data->GetAsymmetricKey().size_of_public_key(), 32u);
}

}  // namespace
