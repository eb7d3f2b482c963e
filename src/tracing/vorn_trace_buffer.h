// The agent's trace buffer: two halves, so that producers fill one while
// the agent thread empties the other.
#ifndef SRC_TRACING_VORN_TRACE_BUFFER_H_
#define SRC_TRACING_VORN_TRACE_BUFFER_H_

#include <uv.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include "libplatform/v8-tracing.h"

namespace vorn {
namespace tracing {

using v8::platform::tracing::TraceBufferChunk;
using v8::platform::tracing::TraceObject;

class Agent;

class InternalTraceBuffer {
 public:
  InternalTraceBuffer(size_t max_chunks, uint32_t id, Agent* agent);

  TraceObject* AddTraceEvent(uint64_t* handle);
  TraceObject* GetEventByHandle(uint64_t handle);
  // Reserves a slot and fills it under the half's lock; 0 when full.
  // `current`, when given, must still point at this half under the lock
  // (else `*stale` is set and nothing is reserved).
  uint64_t AddAndInitialize(v8::platform::tracing::TraceBuffer::Initializer init,
                            void* data,
                            const std::atomic<InternalTraceBuffer*>* current,
                            bool* stale);
  void UpdateDuration(uint64_t handle, int64_t ts, int64_t tts);
  void Flush(bool blocking);
  bool IsFull() const;
  bool IsFlushing() const { return flushing_.load(); }

  uint64_t MakeHandle(size_t chunk_index, uint32_t chunk_seq,
                      size_t event_index) const;
  void ExtractHandle(uint64_t handle, uint32_t* buffer_id, size_t* chunk_index,
                     uint32_t* chunk_seq, size_t* event_index) const;
  size_t Capacity() const { return max_chunks_ * TraceBufferChunk::kChunkSize; }

 private:
  // Under mutex_: a free slot, or null when all chunks are full.
  TraceObject* ReserveLocked(uint64_t* handle);
  TraceObject* FindLocked(uint64_t handle);
  bool IsFullLocked() const;

  mutable std::mutex mutex_;
  std::atomic<bool> flushing_{false};
  size_t max_chunks_;
  Agent* agent_;
  std::vector<std::unique_ptr<TraceBufferChunk>> chunks_;
  std::atomic<size_t> total_chunks_{0};
  std::atomic<bool> last_chunk_full_{false};
  uint32_t current_chunk_seq_ = 1;
  uint32_t id_;
  // Told when this half was emptied, so that waiting producers go on.
  class VornTraceBuffer* owner_ = nullptr;
  friend class VornTraceBuffer;
};

class VornTraceBuffer : public v8::platform::tracing::TraceBuffer {
 public:
  VornTraceBuffer(size_t max_chunks, Agent* agent, uv_loop_t* tracing_loop);
  ~VornTraceBuffer() override;

  TraceObject* AddTraceEvent(uint64_t* handle) override;
  TraceObject* GetEventByHandle(uint64_t handle) override;
  bool Flush() override;
  uint64_t AddAndInitialize(Initializer init, void* data) override;
  void UpdateDuration(uint64_t handle, int64_t timestamp,
                      int64_t cpu_timestamp) override;

  static const size_t kBufferChunks = 1024;

 private:
  bool TryLoadAvailableBuffer();
  // Both halves full: wait a bounded time for the agent thread to empty
  // one, so that a burst does not lose events; false when none came free.
  bool WaitForRoom();
  static void NonBlockingFlushSignalCb(uv_async_t* signal);
  static void ExitSignalCb(uv_async_t* signal);

  uv_loop_t* tracing_loop_;
  uv_async_t flush_signal_;
  uv_async_t exit_signal_;
  bool exited_ = false;
  std::mutex exit_mutex_;
  std::condition_variable exit_cond_;
  Agent* agent_;

  std::atomic<InternalTraceBuffer*> current_buf_;
  InternalTraceBuffer buffer1_;
  InternalTraceBuffer buffer2_;

  std::mutex room_mutex_;
  std::condition_variable room_cond_;
  friend class InternalTraceBuffer;
};

}  // namespace tracing
}  // namespace vorn

#endif  // SRC_TRACING_VORN_TRACE_BUFFER_H_
