// The streaming JSON writer of diagnostic reports: escaping, number forms,
// both layouts and the re-indenting of included documents.
#include "json_utils.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace {

using vorn::EscapeJsonChars;
using vorn::JSONWriter;
using vorn::Reindent;

TEST(ReportJsonTest, Escaping) {
  struct Case {
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {"", ""},
      {"plain text", "plain text"},
      {"\n", "\\n"},
      {"a\"b\\c", "a\\\"b\\\\c"},
      {std::string("\0\x01\x07", 3), "\\u0000\\u0001\\u0007"},
      {"\b\t\n\x0b\f\r", "\\b\\t\\n\\u000b\\f\\r"},
      {"\x0e\x0f\x10\x1b\x1f", "\\u000e\\u000f\\u0010\\u001b\\u001f"},
      // DEL, UTF-8 and the solidus pass unchanged.
      {"\x7f", "\x7f"},
      {"caf\xc3\xa9", "caf\xc3\xa9"},
      {"a/b", "a/b"},
  };
  for (const Case& c : cases) EXPECT_EQ(EscapeJsonChars(c.in), c.out) << c.in;
}

TEST(ReportJsonTest, Values) {
  struct Case {
    void (*write)(JSONWriter*);
    const char* compact;
  };
  const Case cases[] = {
      {[](JSONWriter* w) { w->json_keyvalue("d", 1234567.0); }, "\"d\":1.23457e+06"},
      {[](JSONWriter* w) { w->json_keyvalue("d", 100.0); }, "\"d\":100"},
      {[](JSONWriter* w) { w->json_keyvalue("d", 0.0); }, "\"d\":0"},
      {[](JSONWriter* w) { w->json_keyvalue("d", 0.5); }, "\"d\":0.5"},
      {[](JSONWriter* w) { w->json_keyvalue("d", 12.345678); }, "\"d\":12.3457"},
      {[](JSONWriter* w) { w->json_keyvalue("i", -5); }, "\"i\":-5"},
      {[](JSONWriter* w) { w->json_keyvalue("u", UINT64_MAX); },
       "\"u\":18446744073709551615"},
      {[](JSONWriter* w) { w->json_keyvalue("b", true); }, "\"b\":true"},
      {[](JSONWriter* w) { w->json_keyvalue("n", JSONWriter::Null{}); }, "\"n\":null"},
      {[](JSONWriter* w) { w->json_keyvalue("k\"q", ""); }, "\"k\\\"q\":\"\""},
      {[](JSONWriter* w) { w->json_keyvalue("s", std::string("\n")); },
       "\"s\":\"\\n\""},
      {[](JSONWriter* w) {
         w->json_keyvalue("a", 1);
         w->json_keyvalue("b", 2);
       },
       "\"a\":1,\"b\":2"},
      {[](JSONWriter* w) {
         w->json_arraystart("e");
         w->json_arrayend();
       },
       "\"e\":[]"},
      {[](JSONWriter* w) {
         w->json_arraystart("e");
         w->json_entrystart();
         w->json_entryend();
         w->json_element(1);
         w->json_arrayend();
       },
       "\"e\":[{},1]"},
  };
  for (const Case& c : cases) {
    std::ostringstream out;
    JSONWriter writer(out, true);
    writer.json_entrystart();
    c.write(&writer);
    writer.json_objectend();
    EXPECT_EQ(out.str(), std::string("{") + c.compact + "}\n");
  }
}

TEST(ReportJsonTest, IndentedLayout) {
  std::ostringstream out;
  JSONWriter writer(out, false);
  writer.json_entrystart();
  writer.json_objectstart("header");
  writer.json_keyvalue("reportVersion", 3);
  writer.json_arraystart("commandLine");
  writer.json_element("vorn");
  writer.json_arrayend();
  writer.json_arraystart("empty");
  writer.json_arrayend();
  writer.json_objectend();
  writer.json_objectend();
  EXPECT_EQ(out.str(),
            "\n{\n"
            "  \"header\": {\n"
            "    \"reportVersion\": 3,\n"
            "    \"commandLine\": [\n"
            "      \"vorn\"\n"
            "    ],\n"
            "    \"empty\": [\n"
            "    ]\n"
            "  }\n"
            "}\n");
}

TEST(ReportJsonTest, RawDocumentsAreReindented) {
  EXPECT_EQ(Reindent("a\nb\n", 0), "a\nb\n");
  EXPECT_EQ(Reindent("a\nb\n", -3), "a\nb\n");
  EXPECT_EQ(Reindent("a\nb\n", 2), "  a\n  b\n  ");
  EXPECT_EQ(Reindent("", 2), "  ");

  for (bool compact : {false, true}) {
    std::ostringstream out;
    JSONWriter writer(out, compact);
    writer.json_entrystart();
    writer.json_arraystart("workers");
    writer.json_element(JSONWriter::RawJSON("\n{\n  \"a\": 1\n}\n"));
    writer.json_arrayend();
    writer.json_objectend();
    // The included document keeps its own lines in both layouts.
    EXPECT_EQ(out.str(),
              compact ? "{\"workers\":[    \n    {\n      \"a\": 1\n    }\n    ]}\n"
                      : "\n{\n  \"workers\": [\n        \n    {\n      \"a\": 1\n"
                        "    }\n    \n  ]\n}\n")
        << compact;
  }
}

TEST(ReportJsonTest, Addresses) {
  EXPECT_EQ(vorn::HexAddress(uint64_t{255}), "0x00000000000000ff");
  EXPECT_EQ(vorn::HexAddress(uint64_t{0}), "0x0000000000000000");
  EXPECT_EQ(vorn::HexAddress(UINT64_MAX), "0xffffffffffffffff");
}

}  // namespace

// A report made where no script runs (a fatal error on a thread of its own)
// still has every section that needs no engine.
#include "vorn_report.h"

namespace {

TEST(ReportDocumentTest, WithoutIsolateOrEnvironment) {
  std::ostringstream out;
  vorn::GetVornReport(static_cast<v8::Isolate*>(nullptr), "no engine",
                      "FatalError", v8::Local<v8::Value>(), out);
  const std::string text = out.str();
  ASSERT_EQ(text.substr(0, 13), "\n{\n  \"header\"");
  EXPECT_EQ(text.back(), '\n');
  EXPECT_NE(text.find("\"threadId\": null,"), std::string::npos);
  EXPECT_NE(text.find("\"filename\": null,"), std::string::npos);
  EXPECT_EQ(text.find("\"javascriptStack\""), std::string::npos);
  EXPECT_EQ(text.find("\"javascriptHeap\""), std::string::npos);
  EXPECT_NE(text.find("\"libuv\": [\n  ],"), std::string::npos);
  EXPECT_NE(text.find("\"workers\": [\n  ],"), std::string::npos);
  for (const char* section : {"\"nativeStack\"", "\"resourceUsage\"",
                              "\"environmentVariables\"", "\"userLimits\"",
                              "\"sharedObjects\""}) {
    EXPECT_NE(text.find(section), std::string::npos) << section;
  }
}

}  // namespace
