// The TLS layer's own byte plumbing: the memory BIO under every connection
// and the ClientHello parser, over synthetic records and over hellos that
// `openssl s_client` sent to a socat listener.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/bio.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "crypto/crypto_bio.h"
#include "crypto/crypto_clienthello.h"
#include "shell_helpers.h"

namespace {

using vorn::crypto::BIOPointer;
using vorn::crypto::ClientHelloParser;
using vorn::crypto::VornBIO;

// ---- VornBIO ---------------------------------------------------------------

std::string Repeat(char c, size_t n) { return std::string(n, c); }

TEST(VornBIOTest, EmptyBIOAsksToRetry) {
  BIOPointer bio = VornBIO::New();
  ASSERT_TRUE(bio);
  EXPECT_EQ(BIO_pending(bio.get()), 0);
  EXPECT_EQ(BIO_eof(bio.get()), 1);
  char out[4];
  EXPECT_EQ(BIO_read(bio.get(), out, sizeof(out)), -1);
  EXPECT_TRUE(BIO_should_retry(bio.get()));
  EXPECT_TRUE(BIO_should_read(bio.get()));
}

TEST(VornBIOTest, BufferSizes) {
  struct Case {
    const char* name;
    size_t allocate_hint;
    std::vector<size_t> writes;
    std::vector<size_t> sizes;
    size_t hint_left;
  };
  const Case cases[] = {
      {"first buffer is small", 0, {10}, {1024}, 0},
      {"one byte more opens a throughput buffer",
       0,
       {1024, 1},
       {1024, 16384},
       0},
      {"a large first write sizes the first buffer", 0, {40000}, {40000}, 0},
      {"the hint sizes the next new buffer once",
       32842,
       {1024, 100},
       {1024, 32842},
       0},
      {"a hint below the write's own size stays",
       100,
       {1024, 20000},
       {1024, 20000},
       100},
      {"long writes span buffers", 0, {1000, 20000}, {1024, 19976}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BIOPointer bio = VornBIO::New();
    VornBIO* vbio = VornBIO::FromBIO(bio.get());
    std::string all;
    for (size_t i = 0; i < c.writes.size(); i++) {
      if (i == 1) vbio->set_allocate_hint(c.allocate_hint);
      std::string chunk = Repeat(static_cast<char>('a' + i), c.writes[i]);
      ASSERT_EQ(BIO_write(bio.get(), chunk.data(), chunk.size()),
                static_cast<int>(chunk.size()));
      all += chunk;
    }
    EXPECT_EQ(vbio->BufferSizes(), c.sizes);
    EXPECT_EQ(vbio->allocate_hint(), c.hint_left);
    EXPECT_EQ(static_cast<size_t>(BIO_pending(bio.get())), all.size());
    std::string got(all.size(), '\0');
    EXPECT_EQ(vbio->Read(&got[0], got.size()), all.size());
    EXPECT_EQ(got, all);
  }
}

TEST(VornBIOTest, Gets) {
  struct Case {
    int size;
    int result;
    const char* line;
  };
  const Case cases[] = {{10, 3, "ab\n"}, {3, 2, "ab"}, {1, 0, ""}, {0, 0, ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    BIOPointer bio = VornBIO::New();
    BIO_puts(bio.get(), "ab\ncd");
    char out[16] = "xxxxxxxxxxxxxxx";
    EXPECT_EQ(BIO_gets(bio.get(), out, c.size), c.result);
    if (c.size > 0) {
      EXPECT_STREQ(out, c.line);
    }
  }
}

TEST(VornBIOTest, FixedBIOEndsInsteadOfRetrying) {
  BIOPointer bio = VornBIO::NewFixed("hello", 5);
  ASSERT_TRUE(bio);
  char out[10];
  EXPECT_EQ(BIO_read(bio.get(), out, 10), 5);
  EXPECT_EQ(BIO_read(bio.get(), out, 10), 0);
  EXPECT_FALSE(BIO_should_retry(bio.get()));
  EXPECT_FALSE(VornBIO::NewFixed("x", static_cast<size_t>(INT_MAX) + 1));
}

TEST(VornBIOTest, PeekMultipleAndDiscard) {
  BIOPointer bio = VornBIO::New();
  VornBIO* vbio = VornBIO::FromBIO(bio.get());
  std::string data;
  for (const std::string& chunk :
       {Repeat('a', 1024), Repeat('b', 16384), Repeat('c', 7)}) {
    vbio->Write(chunk.data(), chunk.size());
    data += chunk;
  }
  ASSERT_EQ(vbio->BufferSizes().size(), 3u);

  char* out[10];
  size_t sizes[10];
  size_t count = 10;
  EXPECT_EQ(vbio->PeekMultiple(out, sizes, &count), data.size());
  ASSERT_EQ(count, 3u);
  EXPECT_EQ(sizes[0], 1024u);
  EXPECT_EQ(sizes[1], 16384u);
  EXPECT_EQ(sizes[2], 7u);
  EXPECT_EQ(std::string(out[2], 7), "ccccccc");
  count = 0;
  EXPECT_EQ(vbio->PeekMultiple(out, sizes, &count), 0u);

  size_t first = 0;
  EXPECT_EQ(vbio->Peek(&first), out[0]);
  EXPECT_EQ(first, 1024u);

  // Reading without a target discards; the emptied buffers are reused.
  EXPECT_EQ(vbio->Read(nullptr, 1024 + 16384), 1024u + 16384u);
  EXPECT_EQ(vbio->Length(), 7u);
  EXPECT_EQ(vbio->IndexOf('c', 100), 0u);
  EXPECT_EQ(vbio->IndexOf('z', 100), 7u);
  EXPECT_EQ(vbio->IndexOf('z', 3), 3u);
  EXPECT_EQ(BIO_reset(bio.get()), 1);
  EXPECT_EQ(vbio->Length(), 0u);
}

TEST(VornBIOTest, WritableAreaAndCommit) {
  BIOPointer bio = VornBIO::New();
  VornBIO* vbio = VornBIO::FromBIO(bio.get());
  std::string expected;
  // Fill exactly one buffer through Write, then go on in place: the area
  // handed out is never empty.
  vbio->Write(Repeat('w', 1024).data(), 1024);
  expected += Repeat('w', 1024);
  for (int round = 0; round < 5; round++) {
    size_t size = 0;
    char* area = vbio->PeekWritable(&size);
    ASSERT_GT(size, 0u);
    size_t n = std::min<size_t>(size, 10000);
    memset(area, '0' + round, n);
    vbio->Commit(n);
    expected += std::string(n, static_cast<char>('0' + round));
  }
  size_t want = 100;
  vbio->PeekWritable(&want);
  EXPECT_EQ(want, 100u);  // less than the room stays as asked
  std::string got(expected.size(), '\0');
  EXPECT_EQ(vbio->Read(&got[0], got.size() + 50), expected.size());
  EXPECT_EQ(got, expected);
}

TEST(VornBIOTest, StreamingKeepsOrderAcrossReuse) {
  BIOPointer bio = VornBIO::New();
  VornBIO* vbio = VornBIO::FromBIO(bio.get());
  std::string written, read;
  unsigned seed = 7;
  for (int i = 0; i < 2000; i++) {
    seed = seed * 1103515245 + 12345;
    size_t n = (seed >> 8) % 9000;
    std::string chunk(n, static_cast<char>('a' + i % 26));
    vbio->Write(chunk.data(), n);
    written += chunk;
    size_t take = (seed >> 4) % 10000;
    std::string out(take, '\0');
    out.resize(vbio->Read(&out[0], take));
    read += out;
  }
  std::string rest(vbio->Length(), '\0');
  vbio->Read(&rest[0], rest.size());
  read += rest;
  EXPECT_EQ(read, written);
  // Only a spare beyond the live buffers survives.
  EXPECT_LE(vbio->BufferSizes().size(), 3u);
}

TEST(VornBIOTest, ControlCommands) {
  BIOPointer bio = VornBIO::New();
  BIO_write(bio.get(), "abc", 3);
  char* ptr = reinterpret_cast<char*>(1);
  EXPECT_EQ(BIO_get_mem_data(bio.get(), &ptr), 3);
  EXPECT_EQ(ptr, nullptr);
  EXPECT_EQ(BIO_get_close(bio.get()), BIO_CLOSE);
  EXPECT_EQ(BIO_flush(bio.get()), 1);
  EXPECT_EQ(BIO_wpending(bio.get()), 0);
  EXPECT_EQ(BIO_method_type(bio.get()), BIO_TYPE_MEM);
  EXPECT_STREQ(BIO_method_name(bio.get()), "vorn.js SSL buffer");
}

// ---- ClientHelloParser -----------------------------------------------------

using Bytes = std::vector<uint8_t>;

void Put16(Bytes* out, size_t v) {
  out->push_back(static_cast<uint8_t>(v >> 8));
  out->push_back(static_cast<uint8_t>(v));
}

Bytes Extension(uint16_t type, const Bytes& data) {
  Bytes out;
  Put16(&out, type);
  Put16(&out, data.size());
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

Bytes ServerNames(const std::vector<std::string>& names) {
  Bytes list;
  for (const std::string& name : names) {
    list.push_back(0);
    Put16(&list, name.size());
    list.insert(list.end(), name.begin(), name.end());
  }
  Bytes out;
  Put16(&out, list.size());
  out.insert(out.end(), list.begin(), list.end());
  return Extension(0, out);
}

struct HelloSpec {
  size_t session_id_length = 32;
  std::vector<Bytes> extensions;
  bool extensions_block = true;
  uint8_t record_type = 22;
  uint8_t handshake_type = 1;
  uint8_t minor_version = 3;
};

Bytes Record(const HelloSpec& spec) {
  Bytes hello;
  hello.push_back(3);
  hello.push_back(spec.minor_version);
  for (int i = 0; i < 32; i++) hello.push_back(static_cast<uint8_t>(i));
  hello.push_back(static_cast<uint8_t>(spec.session_id_length));
  for (size_t i = 0; i < spec.session_id_length; i++)
    hello.push_back(static_cast<uint8_t>(0xa0 + i));
  Put16(&hello, 2);
  hello.push_back(0x13);
  hello.push_back(0x01);
  hello.push_back(1);  // one compression method: none
  hello.push_back(0);
  if (spec.extensions_block) {
    Bytes all;
    for (const Bytes& e : spec.extensions)
      all.insert(all.end(), e.begin(), e.end());
    Put16(&hello, all.size());
    hello.insert(hello.end(), all.begin(), all.end());
  }
  Bytes body;
  body.push_back(spec.handshake_type);
  body.push_back(0);
  Put16(&body, hello.size());
  body.insert(body.end(), hello.begin(), hello.end());
  Bytes record = {spec.record_type, 3, 1};
  Put16(&record, body.size());
  record.insert(record.end(), body.begin(), body.end());
  return record;
}

struct Seen {
  int hellos = 0;
  int ends = 0;
  size_t session_size = 0;
  std::string server_name;
  bool has_ticket = false;
};

void OnHello(void* arg, const ClientHelloParser::ClientHello& hello) {
  Seen* seen = static_cast<Seen*>(arg);
  seen->hellos++;
  seen->session_size = hello.session_size();
  if (hello.servername() != nullptr) {
    seen->server_name.assign(reinterpret_cast<const char*>(hello.servername()),
                             hello.servername_size());
  }
  seen->has_ticket = hello.has_ticket();
}

void OnEnd(void* arg) { static_cast<Seen*>(arg)->ends++; }

struct Expect {
  bool hello;  // false: ended without a hello
  size_t session_size;
  const char* server_name;
  bool has_ticket;
};

// Offers the record cut at `split` first and whole afterwards, as the TLS
// wrapper does while bytes arrive; the bytes must come out unchanged.
Seen RunParser(const Bytes& record, size_t split) {
  Seen seen;
  ClientHelloParser parser;
  parser.Start(OnHello, OnEnd, &seen);
  const Bytes copy = record;
  parser.Parse(record.data(), split);
  if (seen.hellos == 0 && !parser.IsEnded())
    parser.Parse(record.data(), record.size());
  EXPECT_EQ(record, copy);
  if (parser.IsPaused()) parser.End();
  EXPECT_TRUE(parser.IsEnded());
  return seen;
}

void CheckEverySplit(const Bytes& record, const Expect& expect) {
  for (size_t split = 0; split <= record.size(); split++) {
    SCOPED_TRACE("split at " + std::to_string(split));
    Seen seen = RunParser(record, split);
    ASSERT_EQ(seen.ends, 1);
    ASSERT_EQ(seen.hellos, expect.hello ? 1 : 0);
    if (!expect.hello) continue;
    ASSERT_EQ(seen.session_size, expect.session_size);
    ASSERT_EQ(seen.server_name, expect.server_name);
    ASSERT_EQ(seen.has_ticket, expect.has_ticket);
  }
}

TEST(ClientHelloParserTest, SyntheticRecords) {
  struct Case {
    const char* name;
    Bytes record;
    Expect expect;
  };
  HelloSpec sni_and_empty_ticket;
  sni_and_empty_ticket.extensions = {ServerNames({"example.org"}),
                                     Extension(35, {})};
  HelloSpec ticket;
  ticket.extensions = {Extension(35, {1, 2, 3, 4})};
  HelloSpec two_names;
  two_names.extensions = {ServerNames({"first.example", "second.example"})};
  HelloSpec long_id;
  long_id.session_id_length = 33;
  HelloSpec no_extensions;
  no_extensions.extensions_block = false;
  HelloSpec server_hello;
  server_hello.handshake_type = 2;
  HelloSpec sslv2;
  sslv2.record_type = 0x80;
  HelloSpec version_3_4;
  version_3_4.minor_version = 4;
  const std::string long_host = Repeat('n', 300);
  HelloSpec long_name;
  long_name.extensions = {ServerNames({long_host})};
  HelloSpec overlong_extension;
  overlong_extension.extensions = {Extension(0, {0, 9, 0, 0})};
  overlong_extension.extensions[0][3] = 200;  // claims more than the record

  Bytes with_early_data = Record(sni_and_empty_ticket);
  const Bytes early = {23, 3, 3, 0, 4, 'd', 'a', 't', 'a'};
  with_early_data.insert(with_early_data.end(), early.begin(), early.end());

  const Case cases[] = {
      {"server name and an empty ticket",
       Record(sni_and_empty_ticket),
       {true, 32, "example.org", false}},
      {"a ticket offered", Record(ticket), {true, 32, "", true}},
      {"the last of two host names",
       Record(two_names),
       {true, 32, "second.example", false}},
      {"a 33-byte session id", Record(long_id), {false, 0, "", false}},
      {"no extensions at all", Record(no_extensions), {true, 32, "", false}},
      {"another handshake message", Record(server_hello), {true, 0, "", false}},
      {"not a TLS record", Record(sslv2), {false, 0, "", false}},
      {"client version 3.4", Record(version_3_4), {false, 0, "", false}},
      {"a host name over 255 bytes keeps its length",
       Record(long_name),
       {true, 32, long_host.c_str(), false}},
      {"an extension longer than the record",
       Record(overlong_extension),
       {false, 0, "", false}},
      {"early data after the hello",
       with_early_data,
       {true, 32, "example.org", false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CheckEverySplit(c.record, c.expect);
  }
}

TEST(ClientHelloParserTest, RecordLengthLimits) {
  struct Case {
    size_t length;
    bool ends_at_header;
  };
  // 16384 bytes arrive in one block; a longer record would never complete.
  const Case cases[] = {{16379, false},
                        {16380, true},
                        {16388, true},
                        {16389, true},
                        {65535, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    Bytes header = {22, 3, 1};
    Put16(&header, c.length);
    Seen seen;
    ClientHelloParser parser;
    parser.Start(OnHello, OnEnd, &seen);
    parser.Parse(header.data(), header.size());
    EXPECT_EQ(parser.IsEnded(), c.ends_at_header);
    EXPECT_EQ(seen.ends, c.ends_at_header ? 1 : 0);
  }

  // The largest record that fits is parsed when complete.
  HelloSpec padded;
  padded.extensions = {ServerNames({"big.example"}), Extension(21, Bytes())};
  Bytes record = Record(padded);
  const size_t pad = 16384 - record.size();
  padded.extensions[1] = Extension(21, Bytes(pad, 0));
  record = Record(padded);
  ASSERT_EQ(record.size(), 16384u);
  Seen seen = RunParser(record, 100);
  EXPECT_EQ(seen.hellos, 1);
  EXPECT_EQ(seen.server_name, "big.example");
}

TEST(ClientHelloParserTest, StartAndEnd) {
  Seen seen;
  ClientHelloParser parser;
  EXPECT_TRUE(parser.IsEnded());
  parser.Start(OnHello, OnEnd, &seen);
  const uint8_t four[] = {22, 3, 1, 0};
  parser.Parse(four, sizeof(four));
  EXPECT_EQ(parser.state(), ClientHelloParser::kWaitingRecordHeader);
  // A second start while running changes nothing.
  Seen other;
  parser.Start(OnHello, OnEnd, &other);
  parser.End();
  parser.End();
  EXPECT_EQ(seen.ends, 1);
  EXPECT_EQ(other.ends, 0);
}

// ---- Hellos of a real client ---------------------------------------------

int FreeTcpPort() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
  socklen_t len = sizeof(addr);
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  close(fd);
  return ntohs(addr.sin_port);
}

// What `openssl s_client` with `options` sends first, as recorded by a
// socat listener on 127.0.0.1; both are stopped before returning.
Bytes RecordClientHello(const std::string& options) {
  char out[] = "/tmp/vorn-hello-XXXXXX";
  close(mkstemp(out));
  const std::string port = std::to_string(FreeTcpPort());
  const std::string script =
      "socat -u TCP-LISTEN:" + port +
      ",bind=127.0.0.1,reuseaddr OPEN:" + std::string(out) +
      ",creat,trunc >/dev/null 2>&1 & socat=$!; "
      "for i in $(seq 50); do "
      "  { timeout -s KILL 1 openssl s_client -connect 127.0.0.1:" +
      port + " " + options +
      " </dev/null >/dev/null 2>&1; } 2>/dev/null; "
      "  [ -s " +
      out +
      " ] && break; sleep 0.1; done; "
      "kill $socat 2>/dev/null; wait $socat 2>/dev/null; true";
  EXPECT_EQ(vorn_test::Shell("bash -c " + vorn_test::Quote(script)), 0);
  const std::string text = vorn_test::ReadFile(out);
  unlink(out);
  return Bytes(text.begin(), text.end());
}

TEST(ClientHelloParserTest, HellosOfOpenSSLClient) {
  struct Case {
    const char* options;
    Expect expect;
  };
  const Case cases[] = {
      {"-servername tls13.example", {true, 32, "tls13.example", false}},
      {"-tls1_2 -servername tls12.example -no_ticket",
       {true, 0, "tls12.example", false}},
      {"-noservername -no_middlebox", {true, 0, "", false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    Bytes hello = RecordClientHello(c.options);
    ASSERT_GT(hello.size(), 5u);
    ASSERT_EQ(hello[0], 22);
    CheckEverySplit(hello, c.expect);
  }
}

}  // namespace
