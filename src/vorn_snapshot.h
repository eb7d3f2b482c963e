#ifndef SRC_VORN_SNAPSHOT_H_
#define SRC_VORN_SNAPSHOT_H_

// Startup snapshot blobs: the in-memory record, its file encoding and the
// compatibility check made before a blob is used.

#include <cstdint>
#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "v8-initialization.h"
#include "vorn_builtins.h"

namespace vorn {

struct SnapshotMetadata {
  enum class Type : uint8_t {
    kDefault = 0,
    kFullyCustomized = 1,
  };
  Type type = Type::kDefault;
  std::string vorn_version;
  std::string vorn_arch;
  std::string vorn_platform;
  uint32_t v8_cache_version_tag = 0;
};

struct PropInfo {
  std::string name;
  uint32_t id = 0;
  uint64_t index = 0;

  bool operator==(const PropInfo&) const = default;
};

struct IsolateDataSerializeInfo {
  std::vector<uint64_t> primitive;
  std::vector<PropInfo> template_values;
};

struct AsyncHooksSerializeInfo {
  uint64_t async_ids_stack = 0;
  uint64_t fields = 0;
  uint64_t async_id_fields = 0;
  uint64_t js_execution_async_resources = 0;
  std::vector<uint64_t> native_execution_async_resources;
};

struct TickInfoSerializeInfo {
  uint64_t fields = 0;
};

struct ImmediateInfoSerializeInfo {
  uint64_t fields = 0;
};

struct PerformanceStateSerializeInfo {
  uint64_t root = 0;
  uint64_t milestones = 0;
  uint64_t observers = 0;
};

struct RealmSerializeInfo {
  std::vector<PropInfo> persistent_values;
  std::vector<PropInfo> native_objects;
  uint64_t context = 0;
};

struct EnvSerializeInfo {
  std::vector<std::string> builtins;
  AsyncHooksSerializeInfo async_hooks;
  TickInfoSerializeInfo tick_info;
  ImmediateInfoSerializeInfo immediate_info;
  PerformanceStateSerializeInfo performance_state;
  uint64_t exiting = 0;
  uint64_t stream_base_state = 0;
  uint64_t should_abort_on_uncaught_toggle = 0;
  RealmSerializeInfo principal_realm;
};

// What this engine restores from a blob: the heap cannot be captured, so a
// start from a snapshot replays the build's entry script and then puts back
// the fields of the native objects that the build recorded.
struct SnapshotPayload {
  std::string entry_filename;
  std::string entry_source;  // may be empty, so stored as bytes
  std::vector<std::string> args;
  std::vector<std::string> exec_args;
  std::vector<uint8_t> entry_code_cache;
  // One record per snapshotable native object, in walk order.
  std::vector<std::vector<uint8_t>> native_objects;

  std::vector<uint8_t> Encode() const;
  // False with `error` set when the bytes are not a payload of this build.
  static bool Decode(const char* data, size_t size, SnapshotPayload* out,
                     std::string* error);
};

struct SnapshotData {
  enum DataOwnership { kOwned = 0, kNotOwned = 1 };

  static constexpr uint32_t kMagic = 0x0143DA19;
  static constexpr size_t kVornVMContextIndex = 0;
  static constexpr size_t kVornBaseContextIndex = 1;
  static constexpr size_t kVornMainContextIndex = 2;

  SnapshotData() = default;
  ~SnapshotData();
  SnapshotData(const SnapshotData&) = delete;
  SnapshotData& operator=(const SnapshotData&) = delete;

  DataOwnership data_ownership = kOwned;
  SnapshotMetadata metadata;
  v8::StartupData v8_snapshot_blob_data;
  IsolateDataSerializeInfo isolate_data_info;
  EnvSerializeInfo env_info;
  std::vector<builtins::CodeCacheInfo> code_cache;

  // Takes a copy of `bytes` as the owned engine payload.
  void SetBlobData(const std::vector<uint8_t>& bytes);

  // False when a write failed or was short; the caller must not keep the
  // file.
  bool ToBlob(FILE* out) const;
  // False, with a message on stderr, when the file is not a usable blob.
  static bool FromBlob(SnapshotData* out, FILE* in);
  bool Check() const;
};

// The encoding shared by the blob file and the engine payload inside it.
class FileIO {
 public:
  explicit FileIO(FILE* f);
  template <typename T>
  static std::string GetName();

 protected:
  FILE* f_;
  bool is_debug_;
};

class FileWriter : public FileIO {
 public:
  explicit FileWriter(FILE* f) : FileIO(f) {}

  template <typename T>
  size_t Write(const T* data, size_t count);
  template <typename T>
  size_t Write(const T& data) {
    return Write(&data, 1);
  }
  size_t WriteString(const std::string& str);
  template <typename T>
  size_t WriteVector(const std::vector<T>& data);

  size_t Write(const SnapshotMetadata& data);
  size_t Write(const v8::StartupData& data);
  size_t Write(const PropInfo& data);
  size_t Write(const IsolateDataSerializeInfo& data);
  size_t Write(const AsyncHooksSerializeInfo& data);
  size_t Write(const TickInfoSerializeInfo& data);
  size_t Write(const ImmediateInfoSerializeInfo& data);
  size_t Write(const PerformanceStateSerializeInfo& data);
  size_t Write(const RealmSerializeInfo& data);
  size_t Write(const EnvSerializeInfo& data);
  size_t Write(const builtins::CodeCacheInfo& data);

  // False once any write was short: the output is not a complete blob.
  bool ok() const { return ok_; }

 private:
  bool ok_ = true;
};

// Reads from a copy of the whole input, so that every length and count can
// be checked against the bytes that are really left before anything is
// allocated for it.
class FileReader : public FileIO {
 public:
  explicit FileReader(FILE* f);
  FileReader(const char* data, size_t size);

  template <typename T>
  void Read(T* out, size_t count);
  template <typename T>
  T Read() {
    T value{};
    Read(&value, 1);
    return value;
  }
  std::string ReadString();
  template <typename T>
  std::vector<T> ReadVector();

  void Read(SnapshotMetadata* out);
  void Read(v8::StartupData* out);
  void Read(PropInfo* out);
  void Read(IsolateDataSerializeInfo* out);
  void Read(AsyncHooksSerializeInfo* out);
  void Read(TickInfoSerializeInfo* out);
  void Read(ImmediateInfoSerializeInfo* out);
  void Read(PerformanceStateSerializeInfo* out);
  void Read(RealmSerializeInfo* out);
  void Read(EnvSerializeInfo* out);
  void Read(builtins::CodeCacheInfo* out);
  void Read(std::string* out) { *out = ReadString(); }

  // The first fault met; every read after it is a no-op.
  bool ok() const { return error_.empty(); }
  const std::string& error() const { return error_; }
  size_t read_total() const { return pos_; }
  size_t remaining() const { return ok() ? buf_.size() - pos_ : 0; }
  void Fail(const std::string& why);

 private:
  bool Take(void* out, size_t bytes);
  // A count of `count` elements of at least `min_size` bytes each fits.
  bool Fits(uint64_t count, size_t min_size);

  std::vector<char> buf_;
  size_t pos_ = 0;
  std::string error_;
};

std::ostream& operator<<(std::ostream& out, const SnapshotMetadata& data);
std::ostream& operator<<(std::ostream& out, const PropInfo& data);
std::ostream& operator<<(std::ostream& out, const std::vector<PropInfo>& data);
std::ostream& operator<<(std::ostream& out, const std::vector<uint64_t>& data);
std::ostream& operator<<(std::ostream& out,
                         const std::vector<std::string>& data);
std::ostream& operator<<(std::ostream& out,
                         const IsolateDataSerializeInfo& data);
std::ostream& operator<<(std::ostream& out, const AsyncHooksSerializeInfo& data);
std::ostream& operator<<(std::ostream& out,
                         const PerformanceStateSerializeInfo& data);
std::ostream& operator<<(std::ostream& out, const RealmSerializeInfo& data);
std::ostream& operator<<(std::ostream& out, const EnvSerializeInfo& data);

}  // namespace vorn

#endif  // SRC_VORN_SNAPSHOT_H_
