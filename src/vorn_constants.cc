// Every constant group as a table: name and value, in the order scripts see
// them.

#include "vorn_constants.h"

#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/dh.h>
#include <openssl/ec.h>
#include <openssl/rsa.h>
#include <openssl/ssl.h>
#ifndef OPENSSL_NO_ENGINE
#include <openssl/engine.h>
#endif

#include "util-inl.h"
#include "vorn_zlib.h"

namespace vorn {

using v8::Context;
using v8::Isolate;
using v8::Local;
using v8::NewStringType;
using v8::Null;
using v8::Number;
using v8::Object;
using v8::PropertyAttribute;
using v8::String;

namespace {

struct Constant {
  const char* name;
  double value;
};

#define C(name) {#name, static_cast<double>(name)}

constexpr Constant kErrno[] = {
    C(E2BIG),        C(EACCES),          C(EADDRINUSE),    C(EADDRNOTAVAIL),
    C(EAFNOSUPPORT), C(EAGAIN),          C(EALREADY),      C(EBADF),
    C(EBADMSG),      C(EBUSY),           C(ECANCELED),     C(ECHILD),
    C(ECONNABORTED), C(ECONNREFUSED),    C(ECONNRESET),    C(EDEADLK),
    C(EDESTADDRREQ), C(EDOM),            C(EDQUOT),        C(EEXIST),
    C(EFAULT),       C(EFBIG),           C(EHOSTUNREACH),  C(EIDRM),
    C(EILSEQ),       C(EINPROGRESS),     C(EINTR),         C(EINVAL),
    C(EIO),          C(EISCONN),         C(EISDIR),        C(ELOOP),
    C(EMFILE),       C(EMLINK),          C(EMSGSIZE),      C(EMULTIHOP),
    C(ENAMETOOLONG), C(ENETDOWN),        C(ENETRESET),     C(ENETUNREACH),
    C(ENFILE),       C(ENOBUFS),         C(ENODATA),       C(ENODEV),
    C(ENOENT),       C(ENOEXEC),         C(ENOLCK),        C(ENOLINK),
    C(ENOMEM),       C(ENOMSG),          C(ENOPROTOOPT),   C(ENOSPC),
    C(ENOSR),        C(ENOSTR),          C(ENOSYS),        C(ENOTCONN),
    C(ENOTDIR),      C(ENOTEMPTY),       C(ENOTSOCK),      C(ENOTSUP),
    C(ENOTTY),       C(ENXIO),           C(EOPNOTSUPP),    C(EOVERFLOW),
    C(EPERM),        C(EPIPE),           C(EPROTO),        C(EPROTONOSUPPORT),
    C(EPROTOTYPE),   C(ERANGE),          C(EROFS),         C(ESPIPE),
    C(ESRCH),        C(ESTALE),          C(ETIME),         C(ETIMEDOUT),
    C(ETXTBSY),      C(EWOULDBLOCK),     C(EXDEV),
};

constexpr Constant kSignals[] = {
    C(SIGHUP),  C(SIGINT),    C(SIGQUIT),   C(SIGILL),  C(SIGTRAP),
    C(SIGABRT), C(SIGIOT),    C(SIGBUS),    C(SIGFPE),  C(SIGKILL),
    C(SIGUSR1), C(SIGSEGV),   C(SIGUSR2),   C(SIGPIPE), C(SIGALRM),
    C(SIGTERM), C(SIGCHLD),   C(SIGSTKFLT), C(SIGCONT), C(SIGSTOP),
    C(SIGTSTP), C(SIGTTIN),   C(SIGTTOU),   C(SIGURG),  C(SIGXCPU),
    C(SIGXFSZ), C(SIGVTALRM), C(SIGPROF),   C(SIGWINCH), C(SIGIO),
    C(SIGPOLL), C(SIGPWR),    C(SIGSYS),
};

constexpr Constant kPriority[] = {
    {"PRIORITY_LOW", 19},        {"PRIORITY_BELOW_NORMAL", 10},
    {"PRIORITY_NORMAL", 0},      {"PRIORITY_ABOVE_NORMAL", -7},
    {"PRIORITY_HIGH", -14},      {"PRIORITY_HIGHEST", -20},
};

constexpr Constant kDlopen[] = {
    C(RTLD_LAZY), C(RTLD_NOW), C(RTLD_GLOBAL), C(RTLD_LOCAL), C(RTLD_DEEPBIND),
};

constexpr Constant kFs[] = {
    {"UV_FS_SYMLINK_DIR", 1},
    {"UV_FS_SYMLINK_JUNCTION", 2},
    C(O_RDONLY),
    C(O_WRONLY),
    C(O_RDWR),
    {"UV_DIRENT_UNKNOWN", 0},
    {"UV_DIRENT_FILE", 1},
    {"UV_DIRENT_DIR", 2},
    {"UV_DIRENT_LINK", 3},
    {"UV_DIRENT_FIFO", 4},
    {"UV_DIRENT_SOCKET", 5},
    {"UV_DIRENT_CHAR", 6},
    {"UV_DIRENT_BLOCK", 7},
    C(S_IFMT),
    C(S_IFREG),
    C(S_IFDIR),
    C(S_IFCHR),
    C(S_IFBLK),
    C(S_IFIFO),
    C(S_IFLNK),
    C(S_IFSOCK),
    C(O_CREAT),
    C(O_EXCL),
    {"UV_FS_O_FILEMAP", 0},
    C(O_NOCTTY),
    C(O_TRUNC),
    C(O_APPEND),
    C(O_DIRECTORY),
    C(O_NOATIME),
    C(O_NOFOLLOW),
    C(O_SYNC),
    C(O_DSYNC),
    C(O_DIRECT),
    C(O_NONBLOCK),
    C(S_IRWXU),
    C(S_IRUSR),
    C(S_IWUSR),
    C(S_IXUSR),
    C(S_IRWXG),
    C(S_IRGRP),
    C(S_IWGRP),
    C(S_IXGRP),
    C(S_IRWXO),
    C(S_IROTH),
    C(S_IWOTH),
    C(S_IXOTH),
    C(F_OK),
    C(R_OK),
    C(W_OK),
    C(X_OK),
    {"UV_FS_COPYFILE_EXCL", 1},
    {"COPYFILE_EXCL", 1},
    {"UV_FS_COPYFILE_FICLONE", 2},
    {"COPYFILE_FICLONE", 2},
    {"UV_FS_COPYFILE_FICLONE_FORCE", 4},
    {"COPYFILE_FICLONE_FORCE", 4},
};

// Names that OpenSSL 3 keeps only for compatibility are 0.
constexpr Constant kCryptoBeforeCipherList[] = {
    {"OPENSSL_VERSION_NUMBER", static_cast<double>(OPENSSL_VERSION_NUMBER)},
    C(SSL_OP_ALL),
    C(SSL_OP_ALLOW_NO_DHE_KEX),
    C(SSL_OP_ALLOW_UNSAFE_LEGACY_RENEGOTIATION),
    C(SSL_OP_CIPHER_SERVER_PREFERENCE),
    C(SSL_OP_CISCO_ANYCONNECT),
    C(SSL_OP_COOKIE_EXCHANGE),
    C(SSL_OP_CRYPTOPRO_TLSEXT_BUG),
    C(SSL_OP_DONT_INSERT_EMPTY_FRAGMENTS),
    {"SSL_OP_EPHEMERAL_RSA", 0},
    C(SSL_OP_LEGACY_SERVER_CONNECT),
    {"SSL_OP_MICROSOFT_BIG_SSLV3_BUFFER", 0},
    {"SSL_OP_MICROSOFT_SESS_ID_BUG", 0},
    {"SSL_OP_MSIE_SSLV2_RSA_PADDING", 0},
    {"SSL_OP_NETSCAPE_CA_DN_BUG", 0},
    {"SSL_OP_NETSCAPE_CHALLENGE_BUG", 0},
    {"SSL_OP_NETSCAPE_DEMO_CIPHER_CHANGE_BUG", 0},
    {"SSL_OP_NETSCAPE_REUSE_CIPHER_CHANGE_BUG", 0},
    C(SSL_OP_NO_COMPRESSION),
    C(SSL_OP_NO_ENCRYPT_THEN_MAC),
    C(SSL_OP_NO_QUERY_MTU),
    C(SSL_OP_NO_RENEGOTIATION),
    C(SSL_OP_NO_SESSION_RESUMPTION_ON_RENEGOTIATION),
    {"SSL_OP_NO_SSLv2", 0},
    C(SSL_OP_NO_SSLv3),
    C(SSL_OP_NO_TICKET),
    C(SSL_OP_NO_TLSv1),
    C(SSL_OP_NO_TLSv1_1),
    C(SSL_OP_NO_TLSv1_2),
    C(SSL_OP_NO_TLSv1_3),
    {"SSL_OP_PKCS1_CHECK_1", 0},
    {"SSL_OP_PKCS1_CHECK_2", 0},
    C(SSL_OP_PRIORITIZE_CHACHA),
    {"SSL_OP_SINGLE_DH_USE", 0},
    {"SSL_OP_SINGLE_ECDH_USE", 0},
    {"SSL_OP_SSLEAY_080_CLIENT_DH_BUG", 0},
    {"SSL_OP_SSLREF2_REUSE_CERT_TYPE_BUG", 0},
    {"SSL_OP_TLS_BLOCK_PADDING_BUG", 0},
    {"SSL_OP_TLS_D5_BUG", 0},
    C(SSL_OP_TLS_ROLLBACK_BUG),
    C(ENGINE_METHOD_RSA),
    C(ENGINE_METHOD_DSA),
    C(ENGINE_METHOD_DH),
    C(ENGINE_METHOD_RAND),
    C(ENGINE_METHOD_EC),
    C(ENGINE_METHOD_CIPHERS),
    C(ENGINE_METHOD_DIGESTS),
    C(ENGINE_METHOD_PKEY_METHS),
    C(ENGINE_METHOD_PKEY_ASN1_METHS),
    C(ENGINE_METHOD_ALL),
    C(ENGINE_METHOD_NONE),
    C(DH_CHECK_P_NOT_SAFE_PRIME),
    C(DH_CHECK_P_NOT_PRIME),
    C(DH_UNABLE_TO_CHECK_GENERATOR),
    C(DH_NOT_SUITABLE_GENERATOR),
    // The runtime's own: ALPN is supported.
    {"ALPN_ENABLED", 1},
    C(RSA_PKCS1_PADDING),
    C(RSA_NO_PADDING),
    C(RSA_PKCS1_OAEP_PADDING),
    C(RSA_X931_PADDING),
    C(RSA_PKCS1_PSS_PADDING),
    {"RSA_PSS_SALTLEN_DIGEST", -1},
    {"RSA_PSS_SALTLEN_MAX_SIGN", -2},
    {"RSA_PSS_SALTLEN_AUTO", -2},
};

constexpr Constant kCryptoAfterCipherList[] = {
    {"TLS1_VERSION", 0x0301},
    {"TLS1_1_VERSION", 0x0302},
    {"TLS1_2_VERSION", 0x0303},
    {"TLS1_3_VERSION", 0x0304},
    {"POINT_CONVERSION_COMPRESSED", 2},
    {"POINT_CONVERSION_UNCOMPRESSED", 4},
    {"POINT_CONVERSION_HYBRID", 6},
};

// The TLS layer's default cipher list.
constexpr char kDefaultCoreCipherList[] =
    "TLS_AES_256_GCM_SHA384:TLS_CHACHA20_POLY1305_SHA256:"
    "TLS_AES_128_GCM_SHA256:ECDHE-RSA-AES128-GCM-SHA256:"
    "ECDHE-ECDSA-AES128-GCM-SHA256:ECDHE-RSA-AES256-GCM-SHA384:"
    "ECDHE-ECDSA-AES256-GCM-SHA384:DHE-RSA-AES128-GCM-SHA256:"
    "ECDHE-RSA-AES128-SHA256:DHE-RSA-AES128-SHA256:"
    "ECDHE-RSA-AES256-SHA384:DHE-RSA-AES256-SHA384:"
    "ECDHE-RSA-AES256-SHA256:DHE-RSA-AES256-SHA256:HIGH:!aNULL:!eNULL:"
    "!EXPORT:!DES:!RC4:!MD5:!PSK:!SRP:!CAMELLIA";

// Each value is the character code of the phase letter.
constexpr Constant kTrace[] = {
    {"TRACE_EVENT_PHASE_BEGIN", 'B'},
    {"TRACE_EVENT_PHASE_END", 'E'},
    {"TRACE_EVENT_PHASE_COMPLETE", 'X'},
    {"TRACE_EVENT_PHASE_INSTANT", 'I'},
    {"TRACE_EVENT_PHASE_ASYNC_BEGIN", 'S'},
    {"TRACE_EVENT_PHASE_ASYNC_STEP_INTO", 'T'},
    {"TRACE_EVENT_PHASE_ASYNC_STEP_PAST", 'p'},
    {"TRACE_EVENT_PHASE_ASYNC_END", 'F'},
    {"TRACE_EVENT_PHASE_NESTABLE_ASYNC_BEGIN", 'b'},
    {"TRACE_EVENT_PHASE_NESTABLE_ASYNC_END", 'e'},
    {"TRACE_EVENT_PHASE_NESTABLE_ASYNC_INSTANT", 'n'},
    {"TRACE_EVENT_PHASE_FLOW_BEGIN", 's'},
    {"TRACE_EVENT_PHASE_FLOW_STEP", 't'},
    {"TRACE_EVENT_PHASE_FLOW_END", 'f'},
    {"TRACE_EVENT_PHASE_METADATA", 'M'},
    {"TRACE_EVENT_PHASE_COUNTER", 'C'},
    {"TRACE_EVENT_PHASE_SAMPLE", 'P'},
    {"TRACE_EVENT_PHASE_CREATE_OBJECT", 'N'},
    {"TRACE_EVENT_PHASE_SNAPSHOT_OBJECT", 'O'},
    {"TRACE_EVENT_PHASE_DELETE_OBJECT", 'D'},
    {"TRACE_EVENT_PHASE_MEMORY_DUMP", 'v'},
    {"TRACE_EVENT_PHASE_MARK", 'R'},
    {"TRACE_EVENT_PHASE_CLOCK_SYNC", 'c'},
    {"TRACE_EVENT_PHASE_ENTER_CONTEXT", '('},
    {"TRACE_EVENT_PHASE_LEAVE_CONTEXT", ')'},
    {"TRACE_EVENT_PHASE_LINK_IDS", '='},
};

#undef C

constexpr PropertyAttribute kConstantAttributes =
    static_cast<PropertyAttribute>(v8::ReadOnly | v8::DontDelete);

void DefineValue(Isolate* isolate, Local<Object> target, const char* name,
                 Local<v8::Value> value) {
  Local<Context> context = isolate->GetCurrentContext();
  Local<String> key =
      String::NewFromUtf8(isolate, name, NewStringType::kInternalized)
          .ToLocalChecked();
  target->DefineOwnProperty(context, key, value, kConstantAttributes).Check();
}

template <size_t N>
void DefineTable(Isolate* isolate, Local<Object> target,
                 const Constant (&table)[N]) {
  for (const Constant& constant : table) {
    DefineValue(isolate, target, constant.name,
                Number::New(isolate, constant.value));
  }
}

Local<Object> NewNullPrototypeObject(Isolate* isolate) {
  Local<Object> object = Object::New(isolate);
  CHECK(object->SetPrototype(isolate->GetCurrentContext(), Null(isolate))
            .FromJust());
  return object;
}

void SetMember(Isolate* isolate, Local<Object> target, const char* name,
               Local<Object> value) {
  target
      ->Set(isolate->GetCurrentContext(), OneByteString(isolate, name), value)
      .Check();
}

}  // namespace

void DefineConstants(Isolate* isolate, Local<Object> target) {
  Local<Object> os_constants = NewNullPrototypeObject(isolate);
  Local<Object> err_constants = NewNullPrototypeObject(isolate);
  Local<Object> sig_constants = NewNullPrototypeObject(isolate);
  Local<Object> priority_constants = NewNullPrototypeObject(isolate);
  Local<Object> fs_constants = NewNullPrototypeObject(isolate);
  Local<Object> crypto_constants = NewNullPrototypeObject(isolate);
  Local<Object> zlib_constants = NewNullPrototypeObject(isolate);
  Local<Object> dlopen_constants = NewNullPrototypeObject(isolate);
  Local<Object> trace_constants = NewNullPrototypeObject(isolate);

  DefineTable(isolate, err_constants, kErrno);
  DefineTable(isolate, sig_constants, kSignals);
  DefineTable(isolate, priority_constants, kPriority);
  DefineTable(isolate, fs_constants, kFs);
  DefineTable(isolate, crypto_constants, kCryptoBeforeCipherList);
  DefineValue(isolate, crypto_constants, "defaultCoreCipherList",
              OneByteString(isolate, kDefaultCoreCipherList));
  DefineTable(isolate, crypto_constants, kCryptoAfterCipherList);
  DefineZlibConstants(zlib_constants);
  DefineTable(isolate, dlopen_constants, kDlopen);
  DefineTable(isolate, trace_constants, kTrace);

  DefineValue(isolate, os_constants, "UV_UDP_REUSEADDR",
              Number::New(isolate, 4));
  SetMember(isolate, os_constants, "dlopen", dlopen_constants);
  SetMember(isolate, os_constants, "errno", err_constants);
  SetMember(isolate, os_constants, "signals", sig_constants);
  SetMember(isolate, os_constants, "priority", priority_constants);

  SetMember(isolate, target, "os", os_constants);
  SetMember(isolate, target, "fs", fs_constants);
  SetMember(isolate, target, "crypto", crypto_constants);
  SetMember(isolate, target, "zlib", zlib_constants);
  SetMember(isolate, target, "trace", trace_constants);
}

}  // namespace vorn
