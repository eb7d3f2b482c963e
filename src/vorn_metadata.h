// The process-wide version record behind process.version, process.versions,
// process.release, process.arch and process.platform.
#ifndef SRC_VORN_METADATA_H_
#define SRC_VORN_METADATA_H_

#include <string>

namespace vorn {

#define VORN_MAJOR_VERSION 0
#define VORN_MINOR_VERSION 1
#define VORN_PATCH_VERSION 0
#define VORN_VERSION_STR_HELPER(n) #n
#define VORN_VERSION_STR(n) VORN_VERSION_STR_HELPER(n)
// Without the leading "v".
#define VORN_VERSION_NUMBER                                                   \
  VORN_VERSION_STR(VORN_MAJOR_VERSION)                                        \
  "." VORN_VERSION_STR(VORN_MINOR_VERSION) "."                                \
  VORN_VERSION_STR(VORN_PATCH_VERSION)
#define VORN_VERSION "v" VORN_VERSION_NUMBER

// The add-on ABI and the stable add-on interface versions.
#define VORN_MODULE_ABI_VERSION "108"
#define VRAPI_VERSION_STRING "8"

// The version rows, in the order the process object publishes them; a row
// whose value is empty is not published.
#define VORN_VERSIONS_KEYS(V)                                                 \
  V(vorn)                                                                     \
  V(v8)                                                                       \
  V(spidermonkey)                                                             \
  V(uv)                                                                       \
  V(zlib)                                                                     \
  V(brotli)                                                                   \
  V(ares)                                                                     \
  V(modules)                                                                  \
  V(nghttp2)                                                                  \
  V(vrapi)                                                                    \
  V(orvex)                                                                    \
  V(sylk)                                                                     \
  V(openssl)                                                                  \
  V(cldr)                                                                     \
  V(icu)                                                                      \
  V(tz)                                                                       \
  V(unicode)                                                                  \
  V(ngtcp2)                                                                   \
  V(nghttp3)

class Metadata {
 public:
  Metadata();
  Metadata(Metadata&) = delete;
  Metadata(Metadata&&) = delete;
  Metadata operator=(Metadata&) = delete;
  Metadata operator=(Metadata&&) = delete;

  struct Versions {
    Versions();

    // cldr and tz are known only once ICU data is loaded.
    void InitializeIntlVersions();

#define V(key) std::string key;
    VORN_VERSIONS_KEYS(V)
#undef V
  };

  struct Release {
    Release();

    std::string name;
    std::string lts;
  };

  Versions versions;
  const Release release;
  const std::string arch;
  const std::string platform;
};

namespace per_process {
extern Metadata metadata;
}  // namespace per_process

}  // namespace vorn

#endif  // SRC_VORN_METADATA_H_
