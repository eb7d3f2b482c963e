#include "vorn_snapshot.h"

#include <cinttypes>
#include <cstring>
#include <sstream>
#include <type_traits>

#include "debug_utils.h"
#include "util.h"
#include "v8-script.h"
#include "vorn_metadata.h"

namespace vorn {

using builtins::CodeCacheInfo;

namespace {

bool TraceEnabled() {
  return per_process::enabled_debug_list.enabled(DebugCategory::MKSNAPSHOT);
}

}  // namespace

// ---- text forms -------------------------------------------------------------

std::ostream& operator<<(std::ostream& out, const SnapshotMetadata& data) {
  out << "{\n"
      << "  "
      << (data.type == SnapshotMetadata::Type::kDefault
              ? "SnapshotMetadata::Type::kDefault"
              : "SnapshotMetadata::Type::kFullyCustomized")
      << ", // type\n"
      << "  \"" << data.vorn_version << "\", // vorn_version\n"
      << "  \"" << data.vorn_arch << "\", // vorn_arch\n"
      << "  \"" << data.vorn_platform << "\", // vorn_platform\n"
      << "  " << data.v8_cache_version_tag << ", // v8_cache_version_tag\n"
      << "}";
  return out;
}

std::ostream& operator<<(std::ostream& out, const std::vector<uint64_t>& data) {
  out << "{ ";
  for (uint64_t value : data) out << value << ", ";
  out << " }";
  return out;
}

std::ostream& operator<<(std::ostream& out, const PropInfo& data) {
  out << "{ \"" << data.name << "\", " << data.id << ", " << data.index
      << " }";
  return out;
}

std::ostream& operator<<(std::ostream& out, const std::vector<PropInfo>& data) {
  out << "{\n";
  for (const PropInfo& info : data) out << "  " << info << ",\n";
  out << "}";
  return out;
}

std::ostream& operator<<(std::ostream& out,
                         const std::vector<std::string>& data) {
  out << "{\n";
  for (const std::string& str : data) out << "  \"" << str << "\",\n";
  out << "}";
  return out;
}

std::ostream& operator<<(std::ostream& out,
                         const IsolateDataSerializeInfo& data) {
  out << "{\n"
      << "// -- primitive begins --\n"
      << data.primitive << ",\n"
      << "// -- primitive ends --\n"
      << "// -- template_values begins --\n"
      << data.template_values << ",\n"
      << "// -- template_values ends --\n"
      << "}";
  return out;
}

std::ostream& operator<<(std::ostream& out,
                         const AsyncHooksSerializeInfo& data) {
  out << "{\n"
      << "  " << data.async_ids_stack << ",  // async_ids_stack\n"
      << "  " << data.fields << ",  // fields\n"
      << "  " << data.async_id_fields << ",  // async_id_fields\n"
      << "  " << data.js_execution_async_resources
      << ",  // js_execution_async_resources\n"
      << "  " << data.native_execution_async_resources
      << ",  // native_execution_async_resources\n"
      << "}";
  return out;
}

std::ostream& operator<<(std::ostream& out,
                         const PerformanceStateSerializeInfo& data) {
  out << "{\n"
      << "  " << data.root << ",  // root\n"
      << "  " << data.milestones << ",  // milestones\n"
      << "  " << data.observers << ",  // observers\n"
      << "}";
  return out;
}

std::ostream& operator<<(std::ostream& out, const RealmSerializeInfo& data) {
  out << "{\n"
      << "// -- persistent_values begins --\n"
      << data.persistent_values << ",\n"
      << "// -- persistent_values ends --\n"
      << "// -- native_objects begins --\n"
      << data.native_objects << ",\n"
      << "// -- native_objects ends --\n"
      << data.context << ",  // context\n"
      << "}";
  return out;
}

std::ostream& operator<<(std::ostream& out, const EnvSerializeInfo& data) {
  out << "{\n"
      << "// -- builtins begins --\n"
      << data.builtins << ",\n"
      << "// -- builtins ends --\n"
      << "// -- async_hooks begins --\n"
      << data.async_hooks << ",\n"
      << "// -- async_hooks ends --\n"
      << "{ " << data.tick_info.fields << " },  // tick_info\n"
      << "{ " << data.immediate_info.fields << " },  // immediate_info\n"
      << "// -- performance_state begins --\n"
      << data.performance_state << ",\n"
      << "// -- performance_state ends --\n"
      << data.exiting << ",  // exiting\n"
      << data.stream_base_state << ",  // stream_base_state\n"
      << data.should_abort_on_uncaught_toggle
      << ",  // should_abort_on_uncaught_toggle\n"
      << "// -- principal_realm begins --\n"
      << data.principal_realm << ",\n"
      << "// -- principal_realm ends --\n"
      << "}";
  return out;
}

// ---- FileIO -----------------------------------------------------------------

FileIO::FileIO(FILE* f) : f_(f), is_debug_(TraceEnabled()) {}

template <typename T>
std::string FileIO::GetName() {
  if constexpr (std::is_same_v<T, std::string>) {
    return "std::string";
  } else if constexpr (std::is_same_v<T, PropInfo>) {
    return "PropInfo";
  } else if constexpr (std::is_same_v<T, CodeCacheInfo>) {
    return "builtins::CodeCacheInfo";
  } else {
    static_assert(std::is_integral_v<T>);
    std::string name = std::is_unsigned_v<T> ? "uint" : "int";
    return name + std::to_string(sizeof(T) * 8) + "_t";
  }
}

// ---- FileWriter -------------------------------------------------------------

template <typename T>
size_t FileWriter::Write(const T* data, size_t count) {
  static_assert(std::is_arithmetic_v<T>);
  if (count == 0) return 0;
  size_t written = fwrite(data, sizeof(T), count, f_);
  if (written != count) ok_ = false;
  if (is_debug_) {
    fprintf(stderr, "Write<%s>() (%zu-byte), count=%zu, wrote %zu bytes\n",
            GetName<T>().c_str(), sizeof(T), count, written * sizeof(T));
  }
  return written * sizeof(T);
}

size_t FileWriter::WriteString(const std::string& str) {
  // Every string the runtime writes has a text; an empty one would read
  // back as a fault.
  CHECK_GT(str.size(), 0);
  const uint64_t length = str.size();
  size_t written = Write<uint64_t>(length);
  written += Write(str.c_str(), str.size() + 1);
  return written;
}

template <typename T>
size_t FileWriter::WriteVector(const std::vector<T>& data) {
  const uint64_t count = data.size();
  size_t written = Write<uint64_t>(count);
  if constexpr (std::is_arithmetic_v<T>) {
    written += Write(data.data(), data.size());
  } else {
    for (const T& element : data) {
      if constexpr (std::is_same_v<T, std::string>) {
        written += WriteString(element);
      } else {
        written += Write(element);
      }
    }
  }
  return written;
}

size_t FileWriter::Write(const SnapshotMetadata& data) {
  size_t written = Write<uint8_t>(static_cast<uint8_t>(data.type));
  written += WriteString(data.vorn_version);
  written += WriteString(data.vorn_arch);
  written += WriteString(data.vorn_platform);
  written += Write<uint32_t>(data.v8_cache_version_tag);
  return written;
}

size_t FileWriter::Write(const v8::StartupData& data) {
  CHECK_GT(data.raw_size, 0);
  size_t written = Write<int32_t>(data.raw_size);
  written += Write(data.data, static_cast<size_t>(data.raw_size));
  return written;
}

size_t FileWriter::Write(const PropInfo& data) {
  size_t written = WriteString(data.name);
  written += Write<uint32_t>(data.id);
  written += Write<uint64_t>(data.index);
  return written;
}

size_t FileWriter::Write(const IsolateDataSerializeInfo& data) {
  size_t written = WriteVector(data.primitive);
  written += WriteVector(data.template_values);
  return written;
}

size_t FileWriter::Write(const AsyncHooksSerializeInfo& data) {
  size_t written = Write<uint64_t>(data.async_ids_stack);
  written += Write<uint64_t>(data.fields);
  written += Write<uint64_t>(data.async_id_fields);
  written += Write<uint64_t>(data.js_execution_async_resources);
  written += WriteVector(data.native_execution_async_resources);
  return written;
}

size_t FileWriter::Write(const TickInfoSerializeInfo& data) {
  return Write<uint64_t>(data.fields);
}

size_t FileWriter::Write(const ImmediateInfoSerializeInfo& data) {
  return Write<uint64_t>(data.fields);
}

size_t FileWriter::Write(const PerformanceStateSerializeInfo& data) {
  size_t written = Write<uint64_t>(data.root);
  written += Write<uint64_t>(data.milestones);
  written += Write<uint64_t>(data.observers);
  return written;
}

size_t FileWriter::Write(const RealmSerializeInfo& data) {
  size_t written = WriteVector(data.persistent_values);
  written += WriteVector(data.native_objects);
  written += Write<uint64_t>(data.context);
  return written;
}

size_t FileWriter::Write(const EnvSerializeInfo& data) {
  size_t written = WriteVector(data.builtins);
  written += Write(data.async_hooks);
  written += Write(data.tick_info);
  written += Write(data.immediate_info);
  written += Write(data.performance_state);
  written += Write<uint64_t>(data.exiting);
  written += Write<uint64_t>(data.stream_base_state);
  written += Write<uint64_t>(data.should_abort_on_uncaught_toggle);
  written += Write(data.principal_realm);
  return written;
}

size_t FileWriter::Write(const CodeCacheInfo& data) {
  size_t written = WriteString(data.id);
  written += WriteVector(data.data);
  return written;
}

// ---- FileReader -------------------------------------------------------------

FileReader::FileReader(FILE* f) : FileIO(f) {
  // Grows with what is really there, so a forged length can never make it
  // allocate more than the file holds.
  char chunk[65536];
  size_t n;
  while ((n = fread(chunk, 1, sizeof(chunk), f)) > 0)
    buf_.insert(buf_.end(), chunk, chunk + n);
  if (ferror(f)) Fail("the file could not be read");
}

FileReader::FileReader(const char* data, size_t size)
    : FileIO(nullptr), buf_(data, data + size) {}

void FileReader::Fail(const std::string& why) {
  if (error_.empty()) error_ = why + " at byte " + std::to_string(pos_);
}

bool FileReader::Take(void* out, size_t bytes) {
  if (!ok()) return false;
  if (bytes > buf_.size() - pos_) {
    Fail("the file ends early");
    return false;
  }
  if (bytes > 0) memcpy(out, buf_.data() + pos_, bytes);
  pos_ += bytes;
  return true;
}

bool FileReader::Fits(uint64_t count, size_t min_size) {
  if (!ok()) return false;
  const uint64_t left = buf_.size() - pos_;
  if (min_size != 0 && count > left / min_size) {
    Fail("a count of " + std::to_string(count) +
         " is larger than the rest of the file");
    return false;
  }
  return true;
}

template <typename T>
void FileReader::Read(T* out, size_t count) {
  static_assert(std::is_arithmetic_v<T>);
  if (!ok()) return;
  if (count > remaining() / sizeof(T)) {
    Fail("the file ends early");
    return;
  }
  Take(out, count * sizeof(T));
  if (is_debug_) {
    fprintf(stderr, "Read<%s>()(%zu-byte), count=%zu, read %zu bytes\n",
            GetName<T>().c_str(), sizeof(T), count, count * sizeof(T));
  }
}

std::string FileReader::ReadString() {
  const uint64_t length = Read<uint64_t>();
  if (!ok()) return std::string();
  if (length == 0) {
    Fail("an empty string");
    return std::string();
  }
  // The text and its terminating byte must both be there.
  if (length >= remaining()) {
    Fail("a string of " + std::to_string(length) +
         " bytes is longer than the rest of the file");
    return std::string();
  }
  std::string result(buf_.data() + pos_, length);
  pos_ += length + 1;  // the terminating byte is not examined
  return result;
}

namespace {

// The fewest bytes one element of a vector can take in the file.
template <typename T>
constexpr size_t MinEncodedSize() {
  if constexpr (std::is_arithmetic_v<T>) {
    return sizeof(T);
  } else if constexpr (std::is_same_v<T, std::string>) {
    return 8 + 2;
  } else if constexpr (std::is_same_v<T, PropInfo>) {
    return 8 + 2 + 4 + 8;
  } else {
    return 8 + 2 + 8;  // CodeCacheInfo
  }
}

}  // namespace

template <typename T>
std::vector<T> FileReader::ReadVector() {
  std::vector<T> result;
  const uint64_t count = Read<uint64_t>();
  if (!Fits(count, MinEncodedSize<T>())) return result;
  if constexpr (std::is_arithmetic_v<T>) {
    result.resize(count);
    Read(result.data(), count);
  } else {
    result.reserve(count);
    for (uint64_t i = 0; i < count && ok(); i++) {
      T element;
      Read(&element);
      result.push_back(std::move(element));
    }
  }
  if (!ok()) result.clear();
  return result;
}

void FileReader::Read(SnapshotMetadata* out) {
  const uint8_t type = Read<uint8_t>();
  if (ok() && type > static_cast<uint8_t>(SnapshotMetadata::Type::kFullyCustomized))
    Fail("an unknown snapshot type " + std::to_string(type));
  out->type = static_cast<SnapshotMetadata::Type>(type);
  out->vorn_version = ReadString();
  out->vorn_arch = ReadString();
  out->vorn_platform = ReadString();
  out->v8_cache_version_tag = Read<uint32_t>();
}

void FileReader::Read(v8::StartupData* out) {
  const int32_t size = Read<int32_t>();
  if (!ok()) return;
  if (size <= 0) {
    Fail("an engine payload size of " + std::to_string(size));
    return;
  }
  if (!Fits(static_cast<uint64_t>(size), 1)) return;
  char* bytes = new char[size];
  Take(bytes, size);
  out->data = bytes;
  out->raw_size = size;
}

void FileReader::Read(PropInfo* out) {
  out->name = ReadString();
  out->id = Read<uint32_t>();
  out->index = Read<uint64_t>();
}

void FileReader::Read(IsolateDataSerializeInfo* out) {
  out->primitive = ReadVector<uint64_t>();
  out->template_values = ReadVector<PropInfo>();
}

void FileReader::Read(AsyncHooksSerializeInfo* out) {
  out->async_ids_stack = Read<uint64_t>();
  out->fields = Read<uint64_t>();
  out->async_id_fields = Read<uint64_t>();
  out->js_execution_async_resources = Read<uint64_t>();
  out->native_execution_async_resources = ReadVector<uint64_t>();
}

void FileReader::Read(TickInfoSerializeInfo* out) {
  out->fields = Read<uint64_t>();
}

void FileReader::Read(ImmediateInfoSerializeInfo* out) {
  out->fields = Read<uint64_t>();
}

void FileReader::Read(PerformanceStateSerializeInfo* out) {
  out->root = Read<uint64_t>();
  out->milestones = Read<uint64_t>();
  out->observers = Read<uint64_t>();
}

void FileReader::Read(RealmSerializeInfo* out) {
  out->persistent_values = ReadVector<PropInfo>();
  out->native_objects = ReadVector<PropInfo>();
  out->context = Read<uint64_t>();
}

void FileReader::Read(EnvSerializeInfo* out) {
  out->builtins = ReadVector<std::string>();
  Read(&out->async_hooks);
  Read(&out->tick_info);
  Read(&out->immediate_info);
  Read(&out->performance_state);
  out->exiting = Read<uint64_t>();
  out->stream_base_state = Read<uint64_t>();
  out->should_abort_on_uncaught_toggle = Read<uint64_t>();
  Read(&out->principal_realm);
}

void FileReader::Read(CodeCacheInfo* out) {
  out->id = ReadString();
  out->data = ReadVector<uint8_t>();
}

// ---- SnapshotPayload --------------------------------------------------------

namespace {

constexpr uint32_t kPayloadMagic = 0x564e5250;  // "PRNV" read as bytes
constexpr uint32_t kPayloadVersion = 1;

}  // namespace

std::vector<uint8_t> SnapshotPayload::Encode() const {
  char* data = nullptr;
  size_t size = 0;
  FILE* f = open_memstream(&data, &size);
  CHECK_NOT_NULL(f);
  {
    FileWriter w(f);
    w.Write<uint32_t>(kPayloadMagic);
    w.Write<uint32_t>(kPayloadVersion);
    w.WriteString(entry_filename);
    w.WriteVector(std::vector<uint8_t>(entry_source.begin(), entry_source.end()));
    w.WriteVector(args);
    w.WriteVector(exec_args);
    w.WriteVector(entry_code_cache);
    w.Write<uint64_t>(native_objects.size());
    for (const std::vector<uint8_t>& record : native_objects)
      w.WriteVector(record);
    CHECK(w.ok());
  }
  CHECK_EQ(fclose(f), 0);
  std::vector<uint8_t> result(data, data + size);
  free(data);
  return result;
}

bool SnapshotPayload::Decode(const char* data, size_t size,
                             SnapshotPayload* out, std::string* error) {
  FileReader r(data, size);
  if (r.Read<uint32_t>() != kPayloadMagic && r.ok())
    r.Fail("an engine payload of another kind");
  if (r.Read<uint32_t>() != kPayloadVersion && r.ok())
    r.Fail("an engine payload of another version");
  out->entry_filename = r.ReadString();
  std::vector<uint8_t> source = r.ReadVector<uint8_t>();
  out->entry_source.assign(source.begin(), source.end());
  out->args = r.ReadVector<std::string>();
  out->exec_args = r.ReadVector<std::string>();
  out->entry_code_cache = r.ReadVector<uint8_t>();
  // Each record takes its count of 8 bytes at least.
  const uint64_t count = r.Read<uint64_t>();
  if (r.ok() && count > r.remaining() / 8)
    r.Fail("a count of " + std::to_string(count) +
           " is larger than the rest of the payload");
  for (uint64_t i = 0; i < count && r.ok(); i++)
    out->native_objects.push_back(r.ReadVector<uint8_t>());
  if (r.ok() && r.remaining() != 0) r.Fail("bytes after the engine payload");
  if (!r.ok()) {
    *error = r.error();
    return false;
  }
  return true;
}

// ---- SnapshotData -----------------------------------------------------------

SnapshotData::~SnapshotData() {
  if (data_ownership == kOwned) delete[] v8_snapshot_blob_data.data;
}

void SnapshotData::SetBlobData(const std::vector<uint8_t>& bytes) {
  CHECK_EQ(data_ownership, kOwned);
  CHECK_LE(bytes.size(), static_cast<size_t>(INT32_MAX));
  delete[] v8_snapshot_blob_data.data;
  char* copy = new char[bytes.size()];
  memcpy(copy, bytes.data(), bytes.size());
  v8_snapshot_blob_data.data = copy;
  v8_snapshot_blob_data.raw_size = static_cast<int>(bytes.size());
}

bool SnapshotData::ToBlob(FILE* out) const {
  FileWriter w(out);
  if (TraceEnabled()) {
    fprintf(stderr, "SnapshotData::ToBlob()\n");
    fprintf(stderr, "Write magic %" PRIx32 "\n", kMagic);
  }
  size_t written = w.Write<uint32_t>(kMagic);
  if (TraceEnabled()) fprintf(stderr, "Write metadata\n");
  written += w.Write(metadata);
  written += w.Write(v8_snapshot_blob_data);
  if (TraceEnabled()) fprintf(stderr, "Write isolate_data_indices\n");
  written += w.Write(isolate_data_info);
  written += w.Write(env_info);
  if (TraceEnabled()) fprintf(stderr, "Write code_cache\n");
  written += w.WriteVector(code_cache);
  if (TraceEnabled())
    fprintf(stderr, "SnapshotData::ToBlob() Wrote %zu bytes\n", written);
  return w.ok();
}

bool SnapshotData::FromBlob(SnapshotData* out, FILE* in) {
  CHECK_EQ(out->data_ownership, kOwned);
  FileReader r(in);
  if (TraceEnabled()) fprintf(stderr, "SnapshotData::FromBlob()\n");
  const uint32_t magic = r.Read<uint32_t>();
  if (TraceEnabled()) fprintf(stderr, "Read magic %" PRIx32 "\n", magic);
  if (r.ok() && magic != kMagic) r.Fail("a wrong magic number");
  if (r.ok()) {
    r.Read(&out->metadata);
    if (TraceEnabled()) fprintf(stderr, "Read metadata\n");
  }
  if (r.ok()) {
    // A blob of another build is refused before anything else of it is read.
    if (!out->Check()) return false;
    r.Read(&out->v8_snapshot_blob_data);
    if (TraceEnabled()) fprintf(stderr, "Read isolate_data_info\n");
    r.Read(&out->isolate_data_info);
    r.Read(&out->env_info);
    if (TraceEnabled()) fprintf(stderr, "Read code_cache\n");
    out->code_cache = r.ReadVector<CodeCacheInfo>();
    if (r.ok() && r.remaining() != 0) r.Fail("bytes after the last field");
  }
  if (!r.ok()) {
    fprintf(stderr,
            "Failed to load the startup snapshot because the file is not a "
            "valid snapshot blob: %s.\n",
            r.error().c_str());
    return false;
  }
  if (TraceEnabled())
    fprintf(stderr, "SnapshotData::FromBlob() read %zu bytes\n",
            r.read_total());
  return true;
}

bool SnapshotData::Check() const {
  if (metadata.vorn_version != per_process::metadata.versions.vorn) {
    fprintf(stderr,
            "Failed to load the startup snapshot because it was built with "
            "Vorn.js version %s and the current Vorn.js version is v%s.\n",
            metadata.vorn_version.c_str(),
            per_process::metadata.versions.vorn.c_str());
    return false;
  }
  if (metadata.vorn_arch != per_process::metadata.arch) {
    fprintf(stderr,
            "Failed to load the startup snapshot because it was built with "
            "architecture %s and the architecture is %s.\n",
            metadata.vorn_arch.c_str(), per_process::metadata.arch.c_str());
    return false;
  }
  if (metadata.vorn_platform != per_process::metadata.platform) {
    fprintf(stderr,
            "Failed to load the startup snapshot because it was built with "
            "platform %s and the current platform is %s.\n",
            metadata.vorn_platform.c_str(),
            per_process::metadata.platform.c_str());
    return false;
  }
  const uint32_t current_tag = v8::ScriptCompiler::CachedDataVersionTag();
  if (metadata.type == SnapshotMetadata::Type::kFullyCustomized &&
      metadata.v8_cache_version_tag != current_tag) {
    fprintf(stderr,
            "Failed to load the startup snapshot because it was built with a "
            "different version of V8 or with different V8 configurations.\n"
            "Expected tag %" PRIx32 ", read %" PRIx32 "\n",
            current_tag, metadata.v8_cache_version_tag);
    return false;
  }
  return true;
}

template size_t FileWriter::Write<uint8_t>(const uint8_t*, size_t);
template size_t FileWriter::Write<uint32_t>(const uint32_t*, size_t);
template size_t FileWriter::Write<uint64_t>(const uint64_t*, size_t);
template size_t FileWriter::WriteVector<uint8_t>(const std::vector<uint8_t>&);
template size_t FileWriter::WriteVector<uint64_t>(const std::vector<uint64_t>&);
template size_t FileWriter::WriteVector<std::string>(
    const std::vector<std::string>&);
template void FileReader::Read<uint8_t>(uint8_t*, size_t);
template void FileReader::Read<uint32_t>(uint32_t*, size_t);
template void FileReader::Read<uint64_t>(uint64_t*, size_t);
template std::vector<uint8_t> FileReader::ReadVector<uint8_t>();
template std::vector<uint64_t> FileReader::ReadVector<uint64_t>();
template std::vector<std::string> FileReader::ReadVector<std::string>();
template std::vector<CodeCacheInfo> FileReader::ReadVector<CodeCacheInfo>();
template std::string FileIO::GetName<uint8_t>();
template std::string FileIO::GetName<uint32_t>();
template std::string FileIO::GetName<uint64_t>();
template std::string FileIO::GetName<int32_t>();

}  // namespace vorn
