// Startup snapshot blobs: the file encoding read back field by field, the
// compatibility check, and blobs that are cut or forged.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "v8-script.h"
#include "vorn_metadata.h"
#include "vorn_snapshot.h"

namespace {

using vorn::SnapshotData;
using vorn::SnapshotMetadata;
using vorn::SnapshotPayload;

void FillCurrent(SnapshotData* data, SnapshotMetadata::Type type) {
  data->metadata.type = type;
  data->metadata.vorn_version = vorn::per_process::metadata.versions.vorn;
  data->metadata.vorn_arch = vorn::per_process::metadata.arch;
  data->metadata.vorn_platform = vorn::per_process::metadata.platform;
  data->metadata.v8_cache_version_tag =
      v8::ScriptCompiler::CachedDataVersionTag();
}

void Fill(SnapshotData* data) {
  FillCurrent(data, SnapshotMetadata::Type::kFullyCustomized);
  data->SetBlobData({1, 2, 3, 4, 5});
  data->isolate_data_info.primitive = {7, 8, 9};
  data->isolate_data_info.template_values = {{"tmpl", 3, 11}};
  vorn::EnvSerializeInfo& env = data->env_info;
  env.builtins = {"fs", "internal/util"};
  env.async_hooks = {1, 2, 3, 4, {5, 6}};
  env.tick_info.fields = 12;
  env.immediate_info.fields = 13;
  env.performance_state = {14, 15, 16};
  env.exiting = 17;
  env.stream_base_state = 18;
  env.should_abort_on_uncaught_toggle = 19;
  env.principal_realm.persistent_values = {{"snapshot_deserialize_main", 1, 20}};
  env.principal_realm.native_objects = {{"vorn::fs::BindingData", 0, 21},
                                        {"vorn::v8::BindingData", 1, 22}};
  env.principal_realm.context = 23;
  data->code_cache = {{"path", {0xde, 0xad}}, {"url", {}}};
}

std::vector<uint8_t> ToBytes(const SnapshotData& data) {
  char* buf = nullptr;
  size_t size = 0;
  FILE* f = open_memstream(&buf, &size);
  EXPECT_TRUE(data.ToBlob(f));
  fclose(f);
  std::vector<uint8_t> bytes(buf, buf + size);
  free(buf);
  return bytes;
}

// FromBlob over the bytes; `err` gets what it wrote to stderr.
bool FromBytes(const std::vector<uint8_t>& bytes, SnapshotData* out,
               std::string* err = nullptr) {
  FILE* f = fmemopen(const_cast<uint8_t*>(bytes.data()), bytes.size(), "rb");
  if (bytes.empty()) f = fopen("/dev/null", "rb");
  testing::internal::CaptureStderr();
  bool ok = SnapshotData::FromBlob(out, f);
  std::string captured = testing::internal::GetCapturedStderr();
  if (err != nullptr) *err = captured;
  fclose(f);
  return ok;
}

TEST(SnapshotBlobTest, RoundTripsFieldByField) {
  SnapshotData in;
  Fill(&in);
  std::vector<uint8_t> bytes = ToBytes(in);
  ASSERT_GE(bytes.size(), 4u);
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 4),
            (std::vector<uint8_t>{0x19, 0xda, 0x43, 0x01}));

  SnapshotData out;
  std::string err;
  ASSERT_TRUE(FromBytes(bytes, &out, &err)) << err;
  EXPECT_EQ(out.data_ownership, SnapshotData::kOwned);
  EXPECT_EQ(out.metadata.type, in.metadata.type);
  EXPECT_EQ(out.metadata.vorn_version, in.metadata.vorn_version);
  EXPECT_EQ(out.metadata.v8_cache_version_tag, in.metadata.v8_cache_version_tag);
  ASSERT_EQ(out.v8_snapshot_blob_data.raw_size, 5);
  EXPECT_NE(out.v8_snapshot_blob_data.data, in.v8_snapshot_blob_data.data);
  EXPECT_EQ(memcmp(out.v8_snapshot_blob_data.data, "\1\2\3\4\5", 5), 0);
  EXPECT_EQ(out.isolate_data_info.primitive, in.isolate_data_info.primitive);
  EXPECT_TRUE(out.isolate_data_info.template_values ==
              in.isolate_data_info.template_values);
  const vorn::EnvSerializeInfo& a = out.env_info;
  const vorn::EnvSerializeInfo& b = in.env_info;
  EXPECT_EQ(a.builtins, b.builtins);
  EXPECT_EQ(a.async_hooks.js_execution_async_resources, 4u);
  EXPECT_EQ(a.async_hooks.native_execution_async_resources,
            b.async_hooks.native_execution_async_resources);
  EXPECT_EQ(a.tick_info.fields, 12u);
  EXPECT_EQ(a.immediate_info.fields, 13u);
  EXPECT_EQ(a.performance_state.observers, 16u);
  EXPECT_EQ(a.exiting, 17u);
  EXPECT_EQ(a.stream_base_state, 18u);
  EXPECT_EQ(a.should_abort_on_uncaught_toggle, 19u);
  EXPECT_TRUE(a.principal_realm.persistent_values ==
              b.principal_realm.persistent_values);
  EXPECT_TRUE(a.principal_realm.native_objects ==
              b.principal_realm.native_objects);
  EXPECT_EQ(a.principal_realm.context, 23u);
  ASSERT_EQ(out.code_cache.size(), 2u);
  EXPECT_EQ(out.code_cache[0].id, "path");
  EXPECT_EQ(out.code_cache[0].data, (std::vector<uint8_t>{0xde, 0xad}));
  EXPECT_TRUE(out.code_cache[1].data.empty());
}

TEST(SnapshotBlobTest, EncodesStringsAndVectorsAsCounted) {
  char* buf = nullptr;
  size_t size = 0;
  FILE* f = open_memstream(&buf, &size);
  {
    vorn::FileWriter w(f);
    EXPECT_EQ(w.WriteString("x64"), 12u);
    EXPECT_EQ(w.WriteVector(std::vector<uint64_t>{}), 8u);
    EXPECT_EQ(w.WriteVector(std::vector<uint64_t>{1, 2, 3}), 8u + 3 * 8);
  }
  fclose(f);
  const std::vector<uint8_t> expected_start = {3, 0, 0, 0, 0, 0, 0, 0,
                                               'x', '6', '4', 0,
                                               0, 0, 0, 0, 0, 0, 0, 0};
  ASSERT_EQ(size, 12u + 8 + 32);
  EXPECT_EQ(memcmp(buf, expected_start.data(), expected_start.size()), 0);
  free(buf);
}

TEST(SnapshotBlobTest, RefusesBlobsOfAnotherBuild) {
  struct Case {
    const char* what;
    SnapshotMetadata::Type type;
    void (*edit)(SnapshotMetadata*);
    const char* message;  // empty: the blob loads
  };
  const Case cases[] = {
      {"version", SnapshotMetadata::Type::kFullyCustomized,
       [](SnapshotMetadata* m) { m->vorn_version = "99.0.0"; },
       "Failed to load the startup snapshot because it was built with "
       "Vorn.js version 99.0.0 and the current Vorn.js version is v"},
      {"architecture", SnapshotMetadata::Type::kFullyCustomized,
       [](SnapshotMetadata* m) { m->vorn_arch = "arm64"; },
       "Failed to load the startup snapshot because it was built with "
       "architecture arm64 and the architecture is x64.\n"},
      {"platform", SnapshotMetadata::Type::kFullyCustomized,
       [](SnapshotMetadata* m) { m->vorn_platform = "win32"; },
       "Failed to load the startup snapshot because it was built with "
       "platform win32 and the current platform is linux.\n"},
      {"tag", SnapshotMetadata::Type::kFullyCustomized,
       [](SnapshotMetadata* m) { m->v8_cache_version_tag ^= 1; },
       "Failed to load the startup snapshot because it was built with a "
       "different version of V8 or with different V8 configurations.\n"
       "Expected tag "},
      {"tag of a default snapshot", SnapshotMetadata::Type::kDefault,
       [](SnapshotMetadata* m) { m->v8_cache_version_tag ^= 1; }, ""},
  };
  for (const Case& c : cases) {
    SnapshotData in;
    Fill(&in);
    in.metadata.type = c.type;
    c.edit(&in.metadata);
    SnapshotData out;
    std::string err;
    const bool loaded = FromBytes(ToBytes(in), &out, &err);
    EXPECT_EQ(loaded, c.message[0] == '\0') << c.what;
    EXPECT_EQ(err.rfind(c.message, 0), 0u) << c.what << ": " << err;
    // Nothing after the metadata is read from a refused blob.
    if (!loaded) EXPECT_EQ(out.v8_snapshot_blob_data.data, nullptr) << c.what;
  }
}

TEST(SnapshotBlobTest, RefusesCutAndForgedBlobs) {
  SnapshotData in;
  Fill(&in);
  const std::vector<uint8_t> good = ToBytes(in);

  // Cut anywhere, or one byte too many.
  for (size_t size = 0; size < good.size(); size++) {
    SnapshotData out;
    std::string err;
    std::vector<uint8_t> cut(good.begin(), good.begin() + size);
    EXPECT_FALSE(FromBytes(cut, &out, &err)) << size;
    EXPECT_NE(err.find("is not a valid snapshot blob"), std::string::npos)
        << size << ": " << err;
  }
  std::vector<uint8_t> longer = good;
  longer.push_back(0);
  SnapshotData extra;
  EXPECT_FALSE(FromBytes(longer, &extra));

  // Field offsets of the metadata: magic, type, then the version's length.
  const size_t version_length = 5;
  const size_t engine_size_at = 4 + 1 + 3 * 8 +
                                in.metadata.vorn_version.size() + 1 +
                                in.metadata.vorn_arch.size() + 1 +
                                in.metadata.vorn_platform.size() + 1 + 4;
  struct Forgery {
    const char* what;
    size_t offset;
    std::vector<uint8_t> bytes;
    const char* reason;
  };
  const Forgery forgeries[] = {
      {"magic", 0, {0x19, 0xda, 0x43, 0x02}, "wrong magic number"},
      {"type", 4, {7}, "unknown snapshot type"},
      {"huge string length", version_length,
       {0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x7f}, "longer than the rest"},
      {"empty string", version_length, {0, 0, 0, 0, 0, 0, 0, 0},
       "an empty string"},
      {"engine size 0", engine_size_at, {0, 0, 0, 0}, "payload size of 0"},
      {"negative engine size", engine_size_at, {0xff, 0xff, 0xff, 0xff},
       "payload size of -1"},
      {"engine size past the end", engine_size_at, {0xff, 0xff, 0xff, 0x7f},
       "larger than the rest"},
      // The count of isolate primitives, right after the 5 engine bytes.
      {"huge count", engine_size_at + 4 + 5,
       {0, 0, 0, 0, 0, 0, 0, 0x10}, "larger than the rest"},
  };
  for (const Forgery& f : forgeries) {
    std::vector<uint8_t> bytes = good;
    std::copy(f.bytes.begin(), f.bytes.end(), bytes.begin() + f.offset);
    SnapshotData out;
    std::string err;
    EXPECT_FALSE(FromBytes(bytes, &out, &err)) << f.what;
    EXPECT_NE(err.find(f.reason), std::string::npos) << f.what << ": " << err;
  }
}

TEST(SnapshotBlobTest, PayloadRoundTripsAndRefusesCuts) {
  SnapshotPayload in;
  in.entry_filename = "/app/entry.js";
  in.entry_source = "";  // an empty entry script is a valid one
  in.args = {"vorn", "entry.js"};
  in.exec_args = {"--build-snapshot"};
  in.entry_code_cache = {1, 2, 3};
  in.native_objects = {std::vector<uint8_t>(16, 0), std::vector<uint8_t>(32, 4)};
  const std::vector<uint8_t> bytes = in.Encode();

  SnapshotPayload out;
  std::string error;
  ASSERT_TRUE(SnapshotPayload::Decode(reinterpret_cast<const char*>(bytes.data()),
                                      bytes.size(), &out, &error))
      << error;
  EXPECT_EQ(out.entry_filename, in.entry_filename);
  EXPECT_EQ(out.entry_source, "");
  EXPECT_EQ(out.args, in.args);
  EXPECT_EQ(out.exec_args, in.exec_args);
  EXPECT_EQ(out.entry_code_cache, in.entry_code_cache);
  EXPECT_EQ(out.native_objects, in.native_objects);

  for (size_t size = 0; size < bytes.size(); size++) {
    SnapshotPayload cut;
    EXPECT_FALSE(SnapshotPayload::Decode(
        reinterpret_cast<const char*>(bytes.data()), size, &cut, &error))
        << size;
  }
}

}  // namespace
