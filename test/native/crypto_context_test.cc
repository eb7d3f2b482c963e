// Secure contexts and the certificate and connection helpers over real
// handshakes in memory: a server SSL made from a SecureContext talks to an
// OpenSSL client through two VornBIOs.

#include <gtest/gtest.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "core_test_fixture.h"
#include "crypto/crypto_bio.h"
#include "crypto/crypto_common.h"
#include "crypto/crypto_context.h"
#include "crypto/crypto_x509.h"
#include "shell_helpers.h"

namespace {

using vorn::crypto::BIOPointer;
using vorn::crypto::SecureContext;
using vorn::crypto::SSLCtxPointer;
using vorn::crypto::SSLPointer;
using vorn::crypto::VornBIO;
using vorn::crypto::X509Certificate;
using vorn_test::CoreSetup;

// A root, an intermediate and a leaf for "leaf.test", made once by openssl.
struct Pki {
  std::string dir;
  std::string root, inter, leaf, leaf_key;

  Pki() {
    char tmpl[] = "/tmp/vorn-pki-XXXXXX";
    dir = mkdtemp(tmpl);
    const std::string script =
        "cd " + vorn_test::Quote(dir) +
        " && "
        "openssl req -x509 -newkey rsa:2048 -nodes -days 30 -subj /CN=root "
        "  -addext basicConstraints=critical,CA:TRUE "
        "  -addext keyUsage=critical,keyCertSign -keyout root.key -out "
        "root.pem && "
        "openssl req -new -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes "
        "  -subj /CN=inter -keyout inter.key -out inter.csr && "
        "printf "
        "'basicConstraints=critical,CA:TRUE\\nkeyUsage=critical,keyCertSign\\n'"
        " > ca.ext && "
        "openssl x509 -req -in inter.csr -CA root.pem -CAkey root.key "
        "-set_serial 2 "
        "  -days 30 -extfile ca.ext -out inter.pem && "
        "openssl req -new -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes "
        "  -subj /CN=leaf.test -keyout leaf.key -out leaf.csr && "
        "printf 'subjectAltName=DNS:leaf.test\\n' > leaf.ext && "
        "openssl x509 -req -in leaf.csr -CA inter.pem -CAkey inter.key "
        "-set_serial 3 "
        "  -days 30 -extfile leaf.ext -out leaf.pem";
    EXPECT_EQ(vorn_test::Shell("(" + script + ") >/dev/null 2>&1"), 0);
    root = vorn_test::ReadFile(dir + "/root.pem");
    inter = vorn_test::ReadFile(dir + "/inter.pem");
    leaf = vorn_test::ReadFile(dir + "/leaf.pem");
    leaf_key = vorn_test::ReadFile(dir + "/leaf.key");
  }
  ~Pki() { vorn_test::Shell("rm -rf " + vorn_test::Quote(dir)); }
};

const Pki& GetPki() {
  static const Pki* pki = new Pki();
  return *pki;
}

std::string JsString(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\n')
      out += "\\n";
    else
      out += c;
  }
  return out + "'";
}

class SecureContextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    scope_.emplace(core_.isolate());
    ASSERT_TRUE(vorn::crypto::InitCryptoOnce(core_.isolate()));
    // Buffers need their prototype, which bootstrap would install.
    core_.env()->set_buffer_prototype_object(
        core_.Run("Object.create(Uint8Array.prototype)").As<v8::Object>());
    v8::Local<v8::Function> ctor =
        SecureContext::GetConstructorTemplate(core_.env())
            ->GetFunction(core_.context())
            .ToLocalChecked();
    core_.context()
        ->Global()
        ->Set(core_.context(),
              vorn::OneByteString(core_.isolate(), "SecureContext"), ctor)
        .Check();
  }

  // A server context configured by `script`, which sees it as `sc`.
  SecureContext* Server(const std::string& script, int max_version = 0) {
    const Pki& pki = GetPki();
    v8::Local<v8::Value> value = core_.Run(
        "(() => { const sc = new SecureContext();"
        "sc.init('TLS_server_method', 0, " +
        std::to_string(max_version) +
        ");"
        "sc.setCert(" +
        JsString(pki.leaf + pki.inter) +
        ");"
        "sc.setKey(" +
        JsString(pki.leaf_key) + ");" + script + "return sc; })()");
    if (value.IsEmpty()) return nullptr;
    kept_.emplace_back(core_.isolate(), value);
    return vorn::Unwrap<SecureContext>(value);
  }

  // A client that trusts the root (or nothing) and sends "leaf.test".
  SSLCtxPointer Client(bool trust_root, int max_version = 0) {
    SSLCtxPointer ctx(SSL_CTX_new(TLS_client_method()));
    if (max_version != 0) SSL_CTX_set_max_proto_version(ctx.get(), max_version);
    SSL_CTX_set_session_cache_mode(ctx.get(), SSL_SESS_CACHE_CLIENT);
    if (trust_root) {
      BIOPointer bio =
          VornBIO::NewFixed(GetPki().root.data(), GetPki().root.size());
      X509* root = PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr);
      X509_STORE_add_cert(SSL_CTX_get_cert_store(ctx.get()), root);
      X509_free(root);
    }
    return ctx;
  }

  // Runs both sides until each has finished its handshake (and the client
  // has read what the server sent after it); false when either failed.
  static bool Handshake(SSL* client, SSL* server) {
    BIO* c2s = VornBIO::New().release();
    BIO* s2c = VornBIO::New().release();
    BIO_up_ref(c2s);
    BIO_up_ref(s2c);
    SSL_set_bio(client, s2c, c2s);
    SSL_set_bio(server, c2s, s2c);
    SSL_set_connect_state(client);
    SSL_set_accept_state(server);
    SSL_set_tlsext_host_name(client, "leaf.test");
    for (int round = 0; round < 20; round++) {
      int c = SSL_do_handshake(client);
      int s = SSL_do_handshake(server);
      if (c == 1 && s == 1) {
        // Tickets of TLS 1.3 come after the handshake.
        char buf[16];
        SSL_read(client, buf, sizeof(buf));
        ERR_clear_error();
        return true;
      }
      if ((c <= 0 && SSL_get_error(client, c) == SSL_ERROR_SSL) ||
          (s <= 0 && SSL_get_error(server, s) == SSL_ERROR_SSL)) {
        ERR_clear_error();
        return false;
      }
    }
    return false;
  }

  CoreSetup core_;
  std::optional<v8::HandleScope> scope_;
  std::vector<v8::Global<v8::Value>> kept_;
};

std::string Prop(CoreSetup* core,
                 v8::Local<v8::Value> object,
                 const char* name) {
  v8::Local<v8::Value> value =
      object.As<v8::Object>()
          ->Get(core->context(), vorn::OneByteString(core->isolate(), name))
          .ToLocalChecked();
  if (value->IsUndefined()) return "<none>";
  v8::String::Utf8Value text(core->isolate(), value);
  return *text;
}

TEST_F(SecureContextTest, PeerChainAndConnectionFacts) {
  SecureContext* sc = Server("");
  ASSERT_NE(sc, nullptr);
  SSLCtxPointer client_ctx = Client(true);
  SSLPointer client(SSL_new(client_ctx.get()));
  SSLPointer server = sc->CreateSSL();
  ASSERT_TRUE(Handshake(client.get(), server.get()));
  vorn::Environment* env = core_.env();

  EXPECT_EQ(vorn::crypto::VerifyPeerCertificate(client), X509_V_OK);
  EXPECT_STREQ(vorn::crypto::GetServerName(server.get()), "leaf.test");

  // leaf -> inter (sent by the peer) -> root (from the store) -> itself.
  v8::Local<v8::Value> peer =
      vorn::crypto::GetPeerCert(env, client, false, false).ToLocalChecked();
  v8::Local<v8::Value> chain[4] = {peer};
  for (int i = 1; i < 4; i++) {
    chain[i] =
        chain[i - 1]
            .As<v8::Object>()
            ->Get(core_.context(),
                  vorn::OneByteString(core_.isolate(), "issuerCertificate"))
            .ToLocalChecked();
    ASSERT_TRUE(chain[i]->IsObject()) << i;
  }
  EXPECT_EQ(Prop(&core_, peer, "subjectaltname"), "DNS:leaf.test");
  EXPECT_TRUE(chain[3]->StrictEquals(chain[2]));
  EXPECT_EQ(Prop(&core_, chain[2], "ca"), "true");
  v8::Local<v8::Value> abbreviated =
      vorn::crypto::GetPeerCert(env, client, true, false).ToLocalChecked();
  EXPECT_EQ(Prop(&core_, abbreviated, "issuerCertificate"), "<none>");
  EXPECT_EQ(Prop(&core_, abbreviated, "asn1Curve"), "prime256v1");
  // The server's own certificate, and no client certificate.
  EXPECT_EQ(Prop(&core_, vorn::crypto::GetCert(env, server).ToLocalChecked(),
                 "fingerprint256"),
            Prop(&core_, peer, "fingerprint256"));
  EXPECT_TRUE(vorn::crypto::GetPeerCert(env, server, false, true)
                  .ToLocalChecked()
                  ->IsUndefined());

  // The certificate objects of the peer: issuers by position, no more.
  v8::Local<v8::Object> x509 =
      X509Certificate::GetPeerCert(
          env, client, X509Certificate::GetPeerCertificateFlag::NONE)
          .ToLocalChecked();
  X509Certificate* leaf = vorn::Unwrap<X509Certificate>(x509);
  ASSERT_NE(leaf, nullptr);
  core_.context()
      ->Global()
      ->Set(core_.context(), vorn::OneByteString(core_.isolate(), "peer"), x509)
      .Check();
  v8::String::Utf8Value issuers(core_.isolate(),
                                core_.Run("const issuer = peer.getIssuerCert();"
                                          "[peer.subject(), issuer.subject(), "
                                          "issuer.getIssuerCert()].join('|')"));
  EXPECT_STREQ(*issuers, "CN=leaf.test|CN=inter|");
  v8::Local<v8::Object> again =
      X509Certificate::GetPeerCert(
          env, client, X509Certificate::GetPeerCertificateFlag::NONE)
          .ToLocalChecked();
  EXPECT_FALSE(again->StrictEquals(x509));
  core_.context()
      ->Global()
      ->Set(core_.context(), vorn::OneByteString(core_.isolate(), "again"),
            again)
      .Check();
  EXPECT_TRUE(core_
                  .Run("again.getIssuerCert().fingerprint256() === "
                       "peer.getIssuerCert().fingerprint256()")
                  ->IsTrue());
  EXPECT_TRUE(X509Certificate::GetCert(env, client).IsEmpty());
  EXPECT_FALSE(X509Certificate::GetCert(env, server).IsEmpty());

  v8::Local<v8::Object> cipher =
      vorn::crypto::GetCipherInfo(env, client).ToLocalChecked();
  EXPECT_EQ(Prop(&core_, cipher, "version"), "TLSv1.3");
  EXPECT_EQ(Prop(&core_, cipher, "standardName"), Prop(&core_, cipher, "name"));
  v8::Local<v8::Object> key =
      vorn::crypto::GetEphemeralKey(env, client).ToLocalChecked();
  EXPECT_EQ(Prop(&core_, key, "type"), "ECDH");
  EXPECT_EQ(Prop(&core_, key, "name"), "X25519");
  EXPECT_EQ(Prop(&core_, key, "size"), "253");
  EXPECT_EQ(ERR_peek_error(), 0u);
}

TEST_F(SecureContextTest, UntrustedPeerAndErrorNames) {
  SecureContext* sc = Server("");
  SSLCtxPointer client_ctx = Client(false);
  SSLPointer client(SSL_new(client_ctx.get()));
  SSLPointer server = sc->CreateSSL();
  ASSERT_TRUE(Handshake(client.get(), server.get()));
  const long err = vorn::crypto::VerifyPeerCertificate(client);  // NOLINT
  EXPECT_STREQ(vorn::crypto::X509ErrorCode(err),
               "UNABLE_TO_GET_ISSUER_CERT_LOCALLY");
  EXPECT_EQ(vorn::crypto::VerifyPeerCertificate(server, 2), 2);
  EXPECT_STREQ(vorn::crypto::X509ErrorCode(24), "UNSPECIFIED");
  EXPECT_STREQ(vorn::crypto::X509ErrorCode(79), "INVALID_CA");
}

struct HelloSeen {
  std::string server_name;
  std::string alpn;
  uint32_t ciphers = 0;
  vorn::Environment* env = nullptr;
};

int RecordClientHello(SSL* ssl, int* alert, void* arg) {
  HelloSeen* seen = static_cast<HelloSeen*>(arg);
  SSLPointer borrowed(ssl);
  const char* name = vorn::crypto::GetClientHelloServerName(borrowed);
  if (name != nullptr) {
    const size_t len = (static_cast<unsigned char>(name[-2]) << 8) |
                       static_cast<unsigned char>(name[-1]);
    seen->server_name.assign(name, len);
  }
  const char* alpn = vorn::crypto::GetClientHelloALPN(borrowed);
  if (alpn != nullptr)
    seen->alpn.assign(alpn, static_cast<unsigned char>(alpn[-1]));
  seen->ciphers = vorn::crypto::GetClientHelloCiphers(seen->env, borrowed)
                      .ToLocalChecked()
                      ->Length();
  borrowed.release();
  return SSL_CLIENT_HELLO_SUCCESS;
}

std::string keylog_line;  // NOLINT
void RecordKeylog(const SSL* ssl, const char* line) { keylog_line = line; }

TEST_F(SecureContextTest, ClientHelloSessionsSNIAndKeyLog) {
  SecureContext* sc = Server("");
  SecureContext* other =
      Server("sc.setCert(" + JsString(GetPki().inter) +
             ");"
             "sc.setKey(" +
             JsString(vorn_test::ReadFile(GetPki().dir + "/inter.key")) + ");");
  ASSERT_TRUE(sc && other);
  HelloSeen seen;
  seen.env = core_.env();
  SSL_CTX_set_client_hello_cb(sc->ctx(), RecordClientHello, &seen);
  sc->SetKeylogCallback(RecordKeylog);

  SSLCtxPointer client_ctx = Client(true);
  SSLPointer client(SSL_new(client_ctx.get()));
  static const unsigned char kAlpn[] = {2,   'h', '2', 8,   'h', 't',
                                        't', 'p', '/', '1', '.', '1'};
  SSL_set_alpn_protos(client.get(), kAlpn, sizeof(kAlpn));
  SSLPointer server = sc->CreateSSL();
  // The identity of another context: the peer sees its certificate.
  ASSERT_TRUE(vorn::crypto::UseSNIContext(
      server, vorn::BaseObjectPtr<SecureContext>(other)));
  ASSERT_TRUE(Handshake(client.get(), server.get()));
  EXPECT_EQ(seen.server_name, "leaf.test");
  EXPECT_EQ(seen.alpn, "h2");
  EXPECT_GT(seen.ciphers, 3u);
  X509* peer = SSL_get0_peer_certificate(client.get());
  ASSERT_NE(peer, nullptr);
  char cn[64];
  X509_NAME_get_text_by_NID(X509_get_subject_name(peer), NID_commonName, cn,
                            sizeof(cn));
  EXPECT_STREQ(cn, "inter");

  // Key-log lines in the NSS format.
  keylog_line.clear();
  const unsigned char secret[] = {1, 2, 0xab};
  vorn::crypto::LogSecret(server, "TEST_SECRET", secret, sizeof(secret));
  ASSERT_EQ(keylog_line.size(),
            std::string("TEST_SECRET ").size() + 64 + 1 + 6);
  EXPECT_EQ(keylog_line.substr(0, 12), "TEST_SECRET ");
  EXPECT_EQ(keylog_line.substr(keylog_line.size() - 7), " 0102ab");

  // Sessions travel as DER; bytes that do not decode give none.
  SSL_SESSION* session = SSL_get_session(client.get());
  const int size = i2d_SSL_SESSION(session, nullptr);
  std::vector<unsigned char> der(size);
  unsigned char* p = der.data();
  i2d_SSL_SESSION(session, &p);
  vorn::crypto::SSLSessionPointer decoded =
      vorn::crypto::GetTLSSession(der.data(), der.size());
  ASSERT_TRUE(decoded);
  SSLPointer resumed(SSL_new(client_ctx.get()));
  EXPECT_TRUE(vorn::crypto::SetTLSSession(resumed, decoded));
  EXPECT_FALSE(vorn::crypto::GetTLSSession(der.data(), 10));
  EXPECT_FALSE(
      vorn::crypto::SetTLSSession(resumed, vorn::crypto::SSLSessionPointer()));

  // No stapled OCSP response: the default comes back.
  v8::Local<v8::Value> fallback = v8::Number::New(core_.isolate(), 7);
  EXPECT_TRUE(
      vorn::crypto::GetSSLOCSPResponse(core_.env(), client.get(), fallback)
          .ToLocalChecked()
          ->StrictEquals(fallback));
  ERR_clear_error();
}

struct OfferedCiphers {
  vorn::Environment* env;
  v8::Global<v8::Array> ciphers;
};

int KeepOfferedCiphers(SSL* ssl, int* alert, void* arg) {
  OfferedCiphers* offered = static_cast<OfferedCiphers*>(arg);
  SSLPointer borrowed(ssl);
  offered->ciphers.Reset(
      offered->env->isolate(),
      vorn::crypto::GetClientHelloCiphers(offered->env, borrowed)
          .ToLocalChecked());
  borrowed.release();
  return SSL_CLIENT_HELLO_SUCCESS;
}

// A hello offering a suite OpenSSL does not know: that place of the array
// holds an empty object.
TEST_F(SecureContextTest, ClientHelloCiphersKeepUnknownPlaces) {
  const unsigned char suites[] = {0x13, 0x01, 0xc0, 0x2f, 0xfe, 0xfe};
  std::string hello = {1, 0, 0, 0, 3, 3};
  hello += std::string(32, 'r');
  hello += '\0';  // no session id
  hello += std::string{0, static_cast<char>(sizeof(suites))};
  hello.append(reinterpret_cast<const char*>(suites), sizeof(suites));
  hello += std::string{1, 0};  // no compression
  hello[3] = static_cast<char>(hello.size() - 4);
  std::string record = {22, 3, 1, 0, static_cast<char>(hello.size())};
  record += hello;

  OfferedCiphers offered{core_.env(), {}};
  SSLCtxPointer ctx(SSL_CTX_new(TLS_server_method()));
  SSL_CTX_set_client_hello_cb(ctx.get(), KeepOfferedCiphers, &offered);
  SSLPointer server(SSL_new(ctx.get()));
  BIOPointer in = VornBIO::NewFixed(record.data(), record.size());
  BIO* out = VornBIO::New().release();
  SSL_set_bio(server.get(), in.release(), out);
  SSL_set_accept_state(server.get());
  SSL_do_handshake(server.get());
  ERR_clear_error();

  ASSERT_FALSE(offered.ciphers.IsEmpty());
  v8::Local<v8::Array> ciphers = offered.ciphers.Get(core_.isolate());
  ASSERT_EQ(ciphers->Length(), 3u);
  auto at = [&](uint32_t i) {
    return ciphers->Get(core_.context(), i).ToLocalChecked();
  };
  EXPECT_EQ(Prop(&core_, at(0), "standardName"), "TLS_AES_128_GCM_SHA256");
  EXPECT_EQ(Prop(&core_, at(1), "name"), "ECDHE-RSA-AES128-GCM-SHA256");
  EXPECT_EQ(at(2)
                .As<v8::Object>()
                ->GetOwnPropertyNames(core_.context())
                .ToLocalChecked()
                ->Length(),
            0u);
}

// Buffers of a BIO that belongs to an environment count as external
// memory of its isolate while they live; secure contexts count 1024 bytes.
TEST_F(SecureContextTest, ExternalMemoryAccounting) {
  v8::Isolate* isolate = core_.isolate();
  const int64_t start = isolate->AdjustAmountOfExternalAllocatedMemory(0);
  {
    BIOPointer bio = VornBIO::New(core_.env());
    std::string data(40000, 'x');
    BIO_write(bio.get(), data.data(), static_cast<int>(data.size()));
    EXPECT_EQ(isolate->AdjustAmountOfExternalAllocatedMemory(0) - start, 40000);
    BIO_write(bio.get(), "y", 1);
    EXPECT_EQ(isolate->AdjustAmountOfExternalAllocatedMemory(0) - start,
              40000 + 16384);
  }
  EXPECT_EQ(isolate->AdjustAmountOfExternalAllocatedMemory(0), start);

  SecureContext* sc = Server("");
  ASSERT_NE(sc, nullptr);
  EXPECT_EQ(isolate->AdjustAmountOfExternalAllocatedMemory(0) - start,
            SecureContext::kExternalSize);
  core_.Run(
      "globalThis.again = new SecureContext();"
      "again.init('TLS_method', 0, 0); again.init('TLS_method', 0, 0);"
      "again.close(); again.close();");
  EXPECT_EQ(isolate->AdjustAmountOfExternalAllocatedMemory(0) - start,
            SecureContext::kExternalSize);
}

// TLS 1.2 tickets under the context's own keys: a context with the same
// keys resumes, one with other keys falls back to a full handshake.
TEST_F(SecureContextTest, TicketKeysResume) {
  // No Buffer without bootstrap: a Uint8Array serves as the byte view.
  const std::string set_keys = "sc.setTicketKeys(new Uint8Array(48).fill(7));";
  SecureContext* first = Server(set_keys, TLS1_2_VERSION);
  SecureContext* same = Server(set_keys, TLS1_2_VERSION);
  SecureContext* other = Server("", TLS1_2_VERSION);
  ASSERT_TRUE(first && same && other);
  SSLCtxPointer client_ctx = Client(true, TLS1_2_VERSION);

  SSLPointer c1(SSL_new(client_ctx.get()));
  SSLPointer s1 = first->CreateSSL();
  ASSERT_TRUE(Handshake(c1.get(), s1.get()));
  SSL_SESSION* session = SSL_get1_session(c1.get());
  ASSERT_NE(session, nullptr);
  EXPECT_TRUE(SSL_SESSION_has_ticket(session));

  struct Case {
    SecureContext* server;
    bool reused;
  };
  for (const Case& c : {Case{same, true}, Case{other, false}}) {
    SSLPointer client(SSL_new(client_ctx.get()));
    SSL_set_session(client.get(), session);
    SSLPointer server = c.server->CreateSSL();
    ASSERT_TRUE(Handshake(client.get(), server.get()));
    EXPECT_EQ(SSL_session_reused(client.get()) == 1, c.reused);
  }
  SSL_SESSION_free(session);
}

// The script's ticket callback: what it returns decides whether a ticket
// is issued, and a result OpenSSL cannot use fails instead of passing.
TEST_F(SecureContextTest, ScriptTicketCallback) {
  struct Case {
    const char* result;
    bool handshake;
    bool ticket;
  };
  const Case cases[] = {
      {"[-1]", false, false},
      {"[0]", false, false},
      // Encrypting needs a key name and an IV.
      {"[1, new Uint8Array(16), new Uint8Array(16)]", false, false},
      {"[1, new Uint8Array(16), new Uint8Array(15), new Uint8Array(16),"
       " new Uint8Array(16)]",
       false, false},
      {"'not an array'", false, false},
      {"[1, new Uint8Array(32), new Uint8Array(16).fill(1),"
       " new Uint8Array(16).fill(2), new Uint8Array(16).fill(3)]",
       true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.result);
    SecureContext* sc = Server(
        "sc.enableTicketKeyCallback();"
        "sc.onticketkeycallback = (name, iv, enc) => " +
            std::string(c.result) + ";",
        TLS1_2_VERSION);
    ASSERT_NE(sc, nullptr);
    SSLCtxPointer client_ctx = Client(true, TLS1_2_VERSION);
    SSLPointer client(SSL_new(client_ctx.get()));
    SSLPointer server = sc->CreateSSL();
    EXPECT_EQ(Handshake(client.get(), server.get()), c.handshake);
    if (c.handshake) {
      SSL_SESSION* session = SSL_get1_session(client.get());
      EXPECT_EQ(SSL_SESSION_has_ticket(session) == 1, c.ticket);
      SSL_SESSION_free(session);
    }
  }
}

}  // namespace

namespace {

// The shared store is made once even when threads ask for it at once.
TEST(RootCertStoreTest, SharedStoreIsMadeOnce) {
  constexpr int kThreads = 8;
  std::atomic<int> ready{0};
  X509_STORE* seen[kThreads] = {};
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; i++) {
    threads.emplace_back([&, i] {
      ready++;
      while (ready.load() < kThreads) {
      }
      seen[i] = vorn::crypto::GetSharedRootCertStore();
    });
  }
  for (std::thread& t : threads) t.join();
  for (int i = 0; i < kThreads; i++) {
    ASSERT_NE(seen[i], nullptr);
    EXPECT_EQ(seen[i], seen[0]);
  }
  // It holds the compiled-in roots.
  EXPECT_EQ(sk_X509_OBJECT_num(X509_STORE_get0_objects(seen[0])),
            static_cast<int>(vorn::crypto::kRootCertCount));
}

}  // namespace
