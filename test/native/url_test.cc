#include "vorn_url.h"

#include <string>
#include <vector>

#include "core_test_fixture.h"
#include "gtest/gtest.h"

namespace {

using vorn::url::URL;
using vorn::url::url_data;
using vorn::url::url_parse_state;

constexpr int kSpecialHostPath = vorn::url::URL_FLAGS_SPECIAL |
                                 vorn::url::URL_FLAGS_HAS_HOST |
                                 vorn::url::URL_FLAGS_HAS_PATH;

url_data ParseRecord(const std::string& input, const std::string* base_text) {
  url_data url;
  url_data base;
  if (base_text != nullptr) {
    URL::Parse(base_text->data(), base_text->size(), vorn::url::kUnknownState,
               &base, false, nullptr, false);
  }
  URL::Parse(input.data(), input.size(), vorn::url::kUnknownState, &url, false,
             &base, base_text != nullptr);
  return url;
}

struct ParseCase {
  const char* input;
  const char* base;   // nullptr: no base
  const char* href;   // nullptr: the parse fails
  int flags;          // -1: not checked
};

TEST(UrlParser, RecordsAndFlags) {
  using namespace vorn::url;
  const ParseCase cases[] = {
      {"  http://H/a\tb  ", nullptr, "http://h/ab", kSpecialHostPath},
      {"http://h", nullptr, "http://h/", kSpecialHostPath},
      {"http://h:80/", nullptr, "http://h/",
       kSpecialHostPath | URL_FLAGS_IS_DEFAULT_SCHEME_PORT},
      {"http://h:65535/", nullptr, "http://h:65535/", kSpecialHostPath},
      {"http://h:/", nullptr, "http://h/", kSpecialHostPath},
      {"http://h:65536/", nullptr, nullptr, -1},
      {"http://h:8a/", nullptr, nullptr, -1},
      {"http://a:b:c@h/", nullptr, "http://a:b%3Ac@h/",
       kSpecialHostPath | URL_FLAGS_HAS_USERNAME | URL_FLAGS_HAS_PASSWORD},
      {"http://a@b@h/", nullptr, "http://a%40b@h/",
       kSpecialHostPath | URL_FLAGS_HAS_USERNAME},
      {"http://@h/", nullptr, "http://h/", kSpecialHostPath},
      {"http://u@/", nullptr, nullptr, -1},
      {"http:h", nullptr, "http://h/", kSpecialHostPath},
      {"http:h", "http://b/x", "http://b/h", kSpecialHostPath},
      {"foo:bar baz", nullptr, "foo:bar baz",
       URL_FLAGS_CANNOT_BE_BASE | URL_FLAGS_HAS_PATH},
      {"foo://h/p", nullptr, "foo://h/p",
       URL_FLAGS_HAS_HOST | URL_FLAGS_HAS_PATH},
      {"foo://", nullptr, "foo://", URL_FLAGS_HAS_HOST},
      {"http://h/a/./b/../c", nullptr, "http://h/a/c", kSpecialHostPath},
      {"http://h/a/%2E%2e/b", nullptr, "http://h/b", kSpecialHostPath},
      {"http://h/a/..", nullptr, "http://h/", kSpecialHostPath},
      {"http://h/a\\b", nullptr, "http://h/a/b", kSpecialHostPath},
      {"foo://h/a\\b", nullptr, "foo://h/a\\b",
       URL_FLAGS_HAS_HOST | URL_FLAGS_HAS_PATH},
      {"http://h/?a b'", nullptr, "http://h/?a%20b%27",
       kSpecialHostPath | URL_FLAGS_HAS_QUERY},
      {"foo://h/?a b'", nullptr, "foo://h/?a%20b'",
       URL_FLAGS_HAS_HOST | URL_FLAGS_HAS_PATH | URL_FLAGS_HAS_QUERY},
      {"http://h/#a b`", nullptr, "http://h/#a%20b%60",
       kSpecialHostPath | URL_FLAGS_HAS_FRAGMENT},
      {"file:///C|/x", nullptr, "file:///C:/x", kSpecialHostPath},
      {"file://localhost/x", nullptr, "file:///x", kSpecialHostPath},
      {"file://C:/x", nullptr, "file:///C:/x", kSpecialHostPath},
      // Relative references against a base.
      {"", "http://h/a/b?q#f", "http://h/a/b?q",
       kSpecialHostPath | URL_FLAGS_HAS_QUERY},
      {"?y", "http://h/a/b?q#f", "http://h/a/b?y",
       kSpecialHostPath | URL_FLAGS_HAS_QUERY},
      {"#g", "http://h/a/b?q#f", "http://h/a/b?q#g",
       kSpecialHostPath | URL_FLAGS_HAS_QUERY | URL_FLAGS_HAS_FRAGMENT},
      {"../c", "http://h/a/b?q#f", "http://h/c", kSpecialHostPath},
      {"//o/p", "http://h/a/b?q#f", "http://o/p", kSpecialHostPath},
      {"#f", "mailto:x", "mailto:x#f",
       URL_FLAGS_CANNOT_BE_BASE | URL_FLAGS_HAS_PATH | URL_FLAGS_HAS_FRAGMENT},
      {"y", "mailto:x", nullptr, -1},
      {"y", nullptr, nullptr, -1},
      // Bytes that are no URL at all.
      {"\x01\xff", nullptr, nullptr, -1},
  };
  for (const ParseCase& c : cases) {
    std::string base;
    if (c.base != nullptr) base = c.base;
    url_data url = ParseRecord(c.input, c.base != nullptr ? &base : nullptr);
    SCOPED_TRACE(std::string(c.input) + " / " + (c.base ? c.base : "-"));
    if (c.href == nullptr) {
      EXPECT_TRUE(url.flags & URL_FLAGS_FAILED);
      continue;
    }
    ASSERT_FALSE(url.flags & URL_FLAGS_FAILED);
    EXPECT_EQ(URL::SerializeURL(url, false), c.href);
    if (c.flags != -1) EXPECT_EQ(url.flags, c.flags);
  }
}

TEST(UrlParser, Components) {
  url_data url = ParseRecord("http://h:80/", nullptr);
  EXPECT_EQ(url.port, -1);
  url = ParseRecord("http://h/a/..", nullptr);
  EXPECT_EQ(url.path, std::vector<std::string>{""});
  url = ParseRecord("foo:bar baz", nullptr);
  EXPECT_EQ(url.path, std::vector<std::string>{"bar baz"});
  url = ParseRecord("foo://h/a\\b", nullptr);
  EXPECT_EQ(url.path, std::vector<std::string>{"a\\b"});
  url = ParseRecord("file:///C|/x", nullptr);
  EXPECT_EQ(url.host, "");
  EXPECT_EQ(url.path, (std::vector<std::string>{"C:", "x"}));
}

// State-override parses run on the record of the URL being changed.
struct OverrideCase {
  const char* url;
  url_parse_state state;
  const char* input;
  int expect_flag;  // a flag that must come back set, or 0
  const char* host;  // nullptr: not checked
  int port;
  const char* scheme;  // nullptr: not checked
};

TEST(UrlParser, StateOverrides) {
  using namespace vorn::url;
  const OverrideCase cases[] = {
      {"http://h:443/", kSchemeStart, "https", 0, nullptr, -1, "https:"},
      {"http://h/", kSchemeStart, "foo", URL_FLAGS_TERMINATED, nullptr, -1,
       "http:"},
      {"http://h/", kSchemeStart, "1x", URL_FLAGS_FAILED, nullptr, -1, nullptr},
      {"http://h/", kHostname, "h:1", 0, "h", -1, nullptr},
      {"http://h:8/", kHost, "g:99999", 0, "g", -1, nullptr},
      {"http://h/", kHost, "g:81", 0, "g", 81, nullptr},
      {"http://h/", kPort, "8080x", 0, "h", 8080, nullptr},
      {"http://h/", static_cast<url_parse_state>(21), "x",
       URL_FLAGS_INVALID_PARSE_STATE, "h", -1, nullptr},
      // States that read a base fail without one instead of reading it.
      {"http://h/", kRelative, "x", URL_FLAGS_FAILED, nullptr, -1, nullptr},
      {"http://h/", kRelativeSlash, "x", URL_FLAGS_FAILED, nullptr, -1,
       nullptr},
  };
  for (const OverrideCase& c : cases) {
    SCOPED_TRACE(std::string(c.url) + " <- " + c.input);
    url_data url = ParseRecord(c.url, nullptr);
    const int before = url.flags;
    URL::Parse(c.input, strlen(c.input), c.state, &url, true, nullptr, false);
    if (c.expect_flag != 0) {
      EXPECT_TRUE(url.flags & c.expect_flag);
      if (c.expect_flag == URL_FLAGS_INVALID_PARSE_STATE) {
        EXPECT_EQ(url.flags, before | URL_FLAGS_INVALID_PARSE_STATE);
      }
    } else {
      EXPECT_FALSE(url.flags & (URL_FLAGS_FAILED | URL_FLAGS_TERMINATED));
    }
    if (c.host != nullptr) EXPECT_EQ(url.host, c.host);
    if (c.expect_flag == 0) EXPECT_EQ(url.port, c.port);
    if (c.scheme != nullptr) EXPECT_EQ(url.scheme, c.scheme);
  }
}

struct HostCase {
  std::string input;
  bool special;
  const char* output;  // nullptr: invalid
};

TEST(UrlHosts, DomainsAddressesAndOpaqueHosts) {
  const HostCase cases[] = {
      {"ABC.DEF", true, "abc.def"},
      {"a%42c.def", true, "abc.def"},
      {"a b", true, nullptr},
      {"a%20b", true, nullptr},
      {"%zz", true, nullptr},
      {"a%20b", false, "a%20b"},
      {"a b", false, nullptr},
      {"a\xC3\xA9", false, "a%C3%A9"},
      {"0x7f.1", true, "127.0.0.1"},
      {"192.168.257", true, "192.168.1.1"},
      {"4294967295", true, "255.255.255.255"},
      {"4294967296", true, nullptr},
      {"1.2.3.4.", true, "1.2.3.4"},
      {"1.2.3.4.5", true, nullptr},
      {"1.2.3.09", true, nullptr},
      {"foo.09", true, nullptr},
      {"0x", true, "0.0.0.0"},
      {"256.1.1.1", true, nullptr},
      {"1.2.3.256", true, nullptr},
      {"0xffffffffffffffffffff", true, nullptr},
      {"a.b.1a", true, "a.b.1a"},
      {"[::1]", true, "[::1]"},
      {"[0:0:0:0:0:0:0:1]", true, "[::1]"},
      {"[1:0:0:2:0:0:3:4]", true, "[1::2:0:0:3:4]"},
      {"[1:0:2:3:4:5:6:7]", true, "[1:0:2:3:4:5:6:7]"},
      {"[::ffff:1.2.3.4]", true, "[::ffff:102:304]"},
      {"[1:2:3:4:5:6:7::]", true, "[1:2:3:4:5:6:7:0]"},
      {"[1::]", true, "[1::]"},
      {"[::]", true, "[::]"},
      {"[::1", true, nullptr},
      {"[]", true, nullptr},
      {"[", true, nullptr},
      // The address parser would stop at the NUL and take "::1".
      {std::string("[::1\0x]", 7), true, nullptr},
      {"", true, ""},
  };
  for (const HostCase& c : cases) {
    SCOPED_TRACE(c.input);
    std::string output = "unchanged";
    bool ok = vorn::url::ParseHost(c.input, &output, c.special);
    if (c.output == nullptr) {
      EXPECT_FALSE(ok);
      EXPECT_EQ(output, "unchanged");
    } else {
      ASSERT_TRUE(ok);
      EXPECT_EQ(output, c.output);
    }
  }
}

TEST(UrlSerialization, FragmentsAndOpaquePaths) {
  URL url("http://u:p@h:8080/a/b?q#f");
  EXPECT_EQ(URL::SerializeURL(url.context(), false), "http://u:p@h:8080/a/b?q#f");
  EXPECT_EQ(URL::SerializeURL(url.context(), true), "http://u:p@h:8080/a/b?q");

  url_data record;
  record.scheme = "web+x:";
  record.flags = vorn::url::URL_FLAGS_HAS_PATH;
  record.path = {"", "x"};
  EXPECT_EQ(URL::SerializeURL(record, false), "web+x:/.//x");
}

TEST(UrlSerialization, FilePaths) {
  const std::pair<const char*, const char*> cases[] = {
      {"/a/b", "file:///a/b"},
      {"/tmp/a b%", "file:///tmp/a%20b%25"},
      {"/a?b#c", "file:///a%3Fb%23c"},
      {"/../b", "file:///b"},
      {"/x/%2F", "file:///x/%252F"},
      {"", "file:///"},
      {"/", "file:///"},
  };
  for (const auto& [path, href] : cases) {
    URL url = URL::FromFilePath(path);
    EXPECT_EQ(url.href(), href) << path;
  }
  for (const char* path : {"/a/b", "/tmp/a b%", "/a?b#c", "/x/%2F", "/"}) {
    EXPECT_EQ(URL::FromFilePath(path).ToFilePath(), path);
  }
  EXPECT_EQ(URL("file://h/x").ToFilePath(), "");
  EXPECT_EQ(URL("file:///a%2Fb").ToFilePath(), "");
  EXPECT_EQ(URL("http://h/x").ToFilePath(), "");
}

// Native callers hand records to scripts as real URL objects.
TEST(UrlObject, ToObjectMakesScriptURLs) {
  std::vector<std::string> errors;
  std::unique_ptr<vorn::CommonEnvironmentSetup> setup =
      vorn::CommonEnvironmentSetup::Create(vorn_test::CorePlatform(), &errors,
                                           std::vector<std::string>{"vorn"},
                                           std::vector<std::string>{});
  ASSERT_NE(setup, nullptr) << (errors.empty() ? "" : errors[0]);
  v8::Isolate* isolate = setup->isolate();
  v8::Isolate::Scope isolate_scope(isolate);
  v8::HandleScope handle_scope(isolate);
  v8::Local<v8::Context> context = setup->context();
  v8::Context::Scope context_scope(context);
  ASSERT_FALSE(vorn::LoadEnvironment(setup->env(), "").IsEmpty());

  EXPECT_TRUE(URL("nope").ToObject(setup->env()).IsEmpty());
  const std::pair<URL, const char*> cases[] = {
      {URL("http://u@h:8/a?b=1#c"), "http://u@h:8/a?b=1#c 1"},
      {URL::FromFilePath("/tmp/a b"), "file:///tmp/a%20b null"},
  };
  for (const auto& [url, expected] : cases) {
    v8::Local<v8::Value> object;
    ASSERT_TRUE(url.ToObject(setup->env()).ToLocal(&object));
    ASSERT_TRUE(context->Global()
                    ->Set(context, vorn::OneByteString(isolate, "made"), object)
                    .FromJust());
    v8::Local<v8::Value> text;
    ASSERT_TRUE(v8::Script::Compile(
                    context, vorn::OneByteString(
                                 isolate,
                                 "made instanceof URL && `${made.href} "
                                 "${made.searchParams.get('b')}`"))
                    .ToLocalChecked()
                    ->Run(context)
                    .ToLocal(&text));
    EXPECT_EQ(*v8::String::Utf8Value(isolate, text), std::string(expected));
  }
}

}  // namespace
