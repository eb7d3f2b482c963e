// The protocol library's CBOR against Python's cbor2 and its JSON against
// Python's json: what the library writes decodes there to the same values,
// and what cbor2 encodes in the accepted subset reads back here.
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "inspector/protocol/encoding.h"
#include "inspector/protocol/values.h"
#include "shell_helpers.h"

namespace {

using namespace vorn::inspector::protocol;  // NOLINT(build/namespaces)

class PeerPlatform : public json::Platform {
 public:
  bool StrToD(const char* s, double* r) const override {
    char* end;
    *r = strtod(s, &end);
    return *end == 0;
  }
  std::unique_ptr<char[]> DToStr(double v) const override {
    auto text = std::make_unique<char[]>(32);
    snprintf(text.get(), 32, "%.17g", v);
    return text;
  }
};

// Debian's interpreter, where python3-cbor2 installs.
const std::string kPeer = std::string(VORN_TEST_FIXTURES) + "/inspector/cbor_peer.py";

class InspectorProtocolPeers : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/vorn-inspector-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override { vorn_test::Shell("rm -rf " + vorn_test::Quote(dir_)); }

  void Write(const std::string& name, const std::string& bytes) {
    std::ofstream out(dir_ + "/" + name, std::ios::binary);
    out << bytes;
  }

  std::string dir_;
};

TEST_F(InspectorProtocolPeers, Cbor2ReadsWhatTheLibraryWrites) {
  const char* messages[] = {
      "{}",
      "{\"n\":null,\"t\":true,\"f\":false,\"i\":[0,23,24,255,256,65535,65536,2147483647,"
      "-1,-24,-25,-2147483648],\"d\":[0.5,-1.25,1e300,3e9,2147483648]}",
      "{\"s\":[\"\",\"abc\",\"\\u00e9\",\"\\u4e2d\",\"\\ud83d\\ude00\",\"\\\"\\\\\\n\\t\"]}",
      "{\"a\":[[],{},[{\"b\":[1,{\"c\":{}}]}]],\"dup\":1,\"dup\":2}",
      "{\"id\":3,\"method\":\"Debugger.paused\",\"params\":{\"callFrames\":[],"
      "\"reason\":\"other\"}}",
  };
  int index = 0;
  for (const char* text : messages) {
    std::unique_ptr<Value> value = StringUtil::parseJSON(String(text));
    ASSERT_TRUE(value) << text;
    std::vector<uint8_t> bytes = value->serializeToBinary();
    std::string name = "m" + std::to_string(index++);
    Write(name + ".cbor", std::string(bytes.begin(), bytes.end()));
    Write(name + ".json", value->toJSONString());
  }
  std::string out = vorn_test::CommandOutput("/usr/bin/python3 " + vorn_test::Quote(kPeer) +
                                             " check " + vorn_test::Quote(dir_) + " 2>&1");
  EXPECT_NE(out.find("5 passed, 0 failed"), std::string::npos) << out;
}

TEST_F(InspectorProtocolPeers, LibraryReadsWhatCbor2Writes) {
  ASSERT_EQ(vorn_test::Shell("/usr/bin/python3 " + vorn_test::Quote(kPeer) + " write " +
                             vorn_test::Quote(dir_)),
            0);
  for (const char* name : {"scalars", "strings", "nested", "command"}) {
    std::string bytes = vorn_test::ReadFile(dir_ + "/" + name + ".cbor");
    std::unique_ptr<Value> from_cbor =
        Value::parseBinary(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    ASSERT_TRUE(from_cbor) << name;
    std::unique_ptr<Value> from_json =
        StringUtil::parseJSON(vorn_test::ReadFile(dir_ + "/" + name + ".json"));
    ASSERT_TRUE(from_json) << name;
    EXPECT_EQ(from_cbor->toJSONString(), from_json->toJSONString()) << name;
    // The same bytes through the streaming side.
    std::string text;
    PeerPlatform platform;
    EXPECT_TRUE(json::ConvertCBORToJSON(platform, SpanFrom(bytes), &text).ok()) << name;
    std::unique_ptr<Value> converted = StringUtil::parseJSON(text);
    ASSERT_TRUE(converted) << text;
    EXPECT_EQ(converted->toJSONString(), from_json->toJSONString()) << name;
  }
}

}  // namespace
