// Code and metadata sizes, measured by walking the heap the way
// SpiderMonkey's memory reporters do.
#include <js/MemoryMetrics.h>
#include <malloc.h>

#include "api.h"
#include "v8-statistics.h"

namespace v8 {
namespace internal {

namespace {

// SpiderMonkey allocates with the C library's malloc here.
size_t MallocSize(const void* p) {
  return p == nullptr ? 0 : malloc_usable_size(const_cast<void*>(p));
}

class CodeSizeStats : public JS::RuntimeStats {
 public:
  CodeSizeStats() : JS::RuntimeStats(MallocSize) {}
  void initExtraRealmStats(JS::Realm*, JS::RealmStats*,
                           const JS::AutoRequireNoGC&) override {}
  void initExtraZoneStats(JS::Zone*, JS::ZoneStats*,
                          const JS::AutoRequireNoGC&) override {}
};

}  // namespace

bool MeasureCode(IsolateImpl* iso, size_t* code, size_t* bytecode,
                 size_t* sources) {
  CodeSizeStats stats;
  // Anonymized: otherwise every string's text is hashed to find notable
  // ones, which takes seconds once a script holds a few huge strings.
  if (!JS::CollectRuntimeStats(iso->cx(), &stats, nullptr,
                               /*anonymize=*/true)) {
    JS_ClearPendingException(iso->cx());
    return false;
  }
  const JS::CodeSizes& c = stats.zTotals.code;
  *code = c.ion + c.baseline + c.regexp + c.other +
          stats.realmTotals.baselineData + stats.realmTotals.ionData +
          stats.realmTotals.jitScripts +
          stats.realmTotals.baselineStubsFallback;
  *bytecode = stats.realmTotals.scriptsGCHeap +
              stats.realmTotals.scriptsMallocHeapData +
              stats.runtime.scriptData;
  *sources = stats.runtime.scriptSourceInfo.misc;
  return true;
}

}  // namespace internal

size_t Isolate::NumberOfTrackedHeapObjectTypes() { return 0; }

bool Isolate::GetHeapObjectStatisticsAtLastGC(HeapObjectStatistics*, size_t) {
  return false;
}

bool Isolate::GetHeapCodeAndMetadataStatistics(HeapCodeStatistics* stats) {
  size_t code = 0, bytecode = 0, sources = 0;
  if (!internal::MeasureCode(internal::IsolateImpl::From(this), &code,
                             &bytecode, &sources)) {
    return false;
  }
  stats->code_and_metadata_size_ = code;
  stats->bytecode_and_metadata_size_ = bytecode;
  stats->external_script_source_size_ = sources;
  stats->cpu_profiler_metadata_size_ = 0;
  return true;
}

}  // namespace v8
