// The native Blob interface other areas build on: Create over shared
// stores, Slice across many entries, and GetArrayBuffer.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core_test_fixture.h"
#include "vorn_blob.h"

namespace {

using v8::ArrayBuffer;
using v8::BackingStore;
using v8::Local;
using v8::Value;

class BlobTest : public ::testing::Test {
 protected:
  v8::Isolate* isolate() { return setup_.isolate(); }
  vorn::Environment* env() { return setup_.env(); }

  std::shared_ptr<BackingStore> Store(const std::string& bytes) {
    std::shared_ptr<BackingStore> store =
        ArrayBuffer::NewBackingStore(isolate(), bytes.size());
    memcpy(store->Data(), bytes.data(), bytes.size());
    return store;
  }

  std::string Bytes(vorn::Blob* blob) {
    Local<Value> buffer = blob->GetArrayBuffer(env()).ToLocalChecked();
    Local<ArrayBuffer> ab = buffer.As<ArrayBuffer>();
    return std::string(static_cast<const char*>(ab->Data()), ab->ByteLength());
  }

  vorn_test::CoreSetup setup_;
};

TEST_F(BlobTest, SlicesShareStoresAndKeepTheirRange) {
  // 300 one-letter entries over one store, then one entry over another.
  std::string letters;
  for (int i = 0; i < 300; i++) letters += static_cast<char>('a' + i % 26);
  std::shared_ptr<BackingStore> store = Store(letters);
  std::vector<vorn::BlobEntry> entries;
  for (size_t i = 0; i < letters.size(); i++) entries.push_back({store, 1, i});
  entries.push_back({Store("XYZ"), 3, 0});
  vorn::BaseObjectPtr<vorn::Blob> blob =
      vorn::Blob::Create(env(), entries, letters.size() + 3);
  ASSERT_TRUE(blob);
  EXPECT_EQ(Bytes(blob.get()), letters + "XYZ");

  const std::string all = letters + "XYZ";
  const struct {
    size_t start, end;
  } cases[] = {{0, 0},   {0, 1},     {299, 301}, {150, 303},
               {26, 52}, {303, 303}, {1, 302}};
  for (const auto& c : cases) {
    vorn::BaseObjectPtr<vorn::Blob> slice = blob->Slice(env(), c.start, c.end);
    ASSERT_TRUE(slice);
    EXPECT_EQ(slice->length(), c.end - c.start);
    EXPECT_EQ(Bytes(slice.get()), all.substr(c.start, c.end - c.start))
        << c.start << ".." << c.end;
    for (const vorn::BlobEntry& entry : slice->entries())
      EXPECT_TRUE(entry.store == store || entry.store->ByteLength() == 3);
  }

  // A slice of a slice refers to the first Blob's stores.
  vorn::BaseObjectPtr<vorn::Blob> inner =
      blob->Slice(env(), 100, 200)->Slice(env(), 10, 12);
  ASSERT_EQ(inner->entries().size(), 2u);
  EXPECT_EQ(inner->entries()[0].store, store);
  EXPECT_EQ(inner->entries()[0].offset, 110u);
  EXPECT_EQ(Bytes(inner.get()), all.substr(110, 2));
}

}  // namespace
