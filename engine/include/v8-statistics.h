// Figures about an isolate's heap, as V8 reports them.
#ifndef INCLUDE_V8_STATISTICS_H_
#define INCLUDE_V8_STATISTICS_H_

#include <cstddef>
#include <cstdint>

#include "v8-internal.h"

namespace v8 {

class Isolate;

// Filled in by Isolate::GetHeapStatistics. Sizes are in bytes.
class V8_EXPORT HeapStatistics {
 public:
  HeapStatistics() = default;
  size_t total_heap_size() { return total_heap_size_; }
  size_t total_heap_size_executable() { return total_heap_size_executable_; }
  size_t total_physical_size() { return total_physical_size_; }
  size_t total_available_size() { return total_available_size_; }
  size_t total_global_handles_size() { return total_global_handles_size_; }
  size_t used_global_handles_size() { return used_global_handles_size_; }
  size_t used_heap_size() { return used_heap_size_; }
  size_t heap_size_limit() { return heap_size_limit_; }
  size_t malloced_memory() { return malloced_memory_; }
  size_t external_memory() { return external_memory_; }
  size_t peak_malloced_memory() { return peak_malloced_memory_; }
  size_t number_of_native_contexts() { return number_of_native_contexts_; }
  size_t number_of_detached_contexts() { return number_of_detached_contexts_; }
  // Whether freed memory is overwritten with a pattern (never here).
  size_t does_zap_garbage() { return does_zap_garbage_; }

 private:
  size_t total_heap_size_ = 0;
  size_t total_heap_size_executable_ = 0;
  size_t total_physical_size_ = 0;
  size_t total_available_size_ = 0;
  size_t used_heap_size_ = 0;
  size_t heap_size_limit_ = 0;
  size_t malloced_memory_ = 0;
  size_t external_memory_ = 0;
  size_t peak_malloced_memory_ = 0;
  bool does_zap_garbage_ = false;
  size_t number_of_native_contexts_ = 0;
  size_t number_of_detached_contexts_ = 0;
  size_t total_global_handles_size_ = 0;
  size_t used_global_handles_size_ = 0;

  friend class Isolate;
};

// One space of the heap, by V8's space names (Isolate::GetHeapSpaceStatistics).
class V8_EXPORT HeapSpaceStatistics {
 public:
  HeapSpaceStatistics() = default;
  const char* space_name() { return space_name_; }
  size_t space_size() { return space_size_; }
  size_t space_used_size() { return space_used_size_; }
  size_t space_available_size() { return space_available_size_; }
  size_t physical_space_size() { return physical_space_size_; }

 private:
  const char* space_name_ = nullptr;
  size_t space_size_ = 0;
  size_t space_used_size_ = 0;
  size_t space_available_size_ = 0;
  size_t physical_space_size_ = 0;

  friend class Isolate;
};

class V8_EXPORT HeapObjectStatistics {
 public:
  HeapObjectStatistics() = default;
  const char* object_type() { return object_type_; }
  const char* object_sub_type() { return object_sub_type_; }
  size_t object_count() { return object_count_; }
  size_t object_size() { return object_size_; }

 private:
  const char* object_type_ = nullptr;
  const char* object_sub_type_ = nullptr;
  size_t object_count_ = 0;
  size_t object_size_ = 0;

  friend class Isolate;
};

class V8_EXPORT HeapCodeStatistics {
 public:
  HeapCodeStatistics() = default;
  size_t code_and_metadata_size() { return code_and_metadata_size_; }
  size_t bytecode_and_metadata_size() { return bytecode_and_metadata_size_; }
  size_t external_script_source_size() { return external_script_source_size_; }
  size_t cpu_profiler_metadata_size() { return cpu_profiler_metadata_size_; }

 private:
  size_t code_and_metadata_size_ = 0;
  size_t bytecode_and_metadata_size_ = 0;
  size_t external_script_source_size_ = 0;
  size_t cpu_profiler_metadata_size_ = 0;

  friend class Isolate;
};

}  // namespace v8

#endif  // INCLUDE_V8_STATISTICS_H_
