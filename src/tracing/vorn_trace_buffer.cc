#include "tracing/vorn_trace_buffer.h"

#include <chrono>

#include "tracing/agent.h"
#include "util.h"

namespace vorn {
namespace tracing {

InternalTraceBuffer::InternalTraceBuffer(size_t max_chunks, uint32_t id,
                                         Agent* agent)
    : max_chunks_(max_chunks), agent_(agent), chunks_(max_chunks), id_(id) {}

bool InternalTraceBuffer::IsFullLocked() const {
  const size_t used = total_chunks_.load(std::memory_order_relaxed);
  return used == max_chunks_ && chunks_[used - 1]->IsFull();
}

bool InternalTraceBuffer::IsFull() const {
  return total_chunks_.load(std::memory_order_acquire) == max_chunks_ &&
         last_chunk_full_.load(std::memory_order_acquire);
}

TraceObject* InternalTraceBuffer::ReserveLocked(uint64_t* handle) {
  size_t used = total_chunks_.load(std::memory_order_relaxed);
  // Tested again under the lock: another producer may have filled the half
  // since the caller looked, and the half never grows past its chunks.
  if (used == 0 || chunks_[used - 1]->IsFull()) {
    if (used == max_chunks_) {
      *handle = 0;
      return nullptr;
    }
    std::unique_ptr<TraceBufferChunk>& chunk = chunks_[used];
    if (chunk) {
      chunk->Reset(current_chunk_seq_++);
    } else {
      chunk = std::make_unique<TraceBufferChunk>(current_chunk_seq_++);
    }
    ++used;
    total_chunks_.store(used, std::memory_order_release);
  }
  TraceBufferChunk* chunk = chunks_[used - 1].get();
  size_t event_index;
  TraceObject* slot = chunk->AddTraceEvent(&event_index);
  // A reused slot still holds its old event: reads as unfilled until set.
  slot->ClearName();
  last_chunk_full_.store(used == max_chunks_ && chunk->IsFull(),
                         std::memory_order_release);
  *handle = MakeHandle(used - 1, chunk->seq(), event_index);
  return slot;
}

TraceObject* InternalTraceBuffer::AddTraceEvent(uint64_t* handle) {
  std::lock_guard<std::mutex> lock(mutex_);
  return ReserveLocked(handle);
}

uint64_t InternalTraceBuffer::AddAndInitialize(
    v8::platform::tracing::TraceBuffer::Initializer init, void* data,
    const std::atomic<InternalTraceBuffer*>* current, bool* stale) {
  std::lock_guard<std::mutex> lock(mutex_);
  // A producer that read the current half before a switch must not write
  // into the half left behind: after its flush that half holds only newer
  // events, and this one would come out after the thread's later ones.
  *stale = current != nullptr && current->load() != this;
  if (*stale) return 0;
  uint64_t handle;
  TraceObject* slot = ReserveLocked(&handle);
  if (slot == nullptr) return 0;
  init(slot, data);
  return handle;
}

TraceObject* InternalTraceBuffer::FindLocked(uint64_t handle) {
  if (handle == 0) return nullptr;
  uint32_t buffer_id;
  size_t chunk_index;
  uint32_t chunk_seq;
  size_t event_index;
  ExtractHandle(handle, &buffer_id, &chunk_index, &chunk_seq, &event_index);
  if (buffer_id != id_ || chunk_index >= total_chunks_.load()) return nullptr;
  TraceBufferChunk* chunk = chunks_[chunk_index].get();
  if (chunk->seq() != chunk_seq || event_index >= chunk->size()) return nullptr;
  return chunk->GetEventAt(event_index);
}

TraceObject* InternalTraceBuffer::GetEventByHandle(uint64_t handle) {
  std::lock_guard<std::mutex> lock(mutex_);
  return FindLocked(handle);
}

void InternalTraceBuffer::UpdateDuration(uint64_t handle, int64_t ts,
                                         int64_t tts) {
  std::lock_guard<std::mutex> lock(mutex_);
  TraceObject* event = FindLocked(handle);
  if (event != nullptr && event->name() != nullptr)
    event->UpdateDuration(ts, tts);
}

void InternalTraceBuffer::Flush(bool blocking) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    const size_t used = total_chunks_.load();
    if (used > 0) {
      flushing_ = true;
      for (size_t i = 0; i < used; ++i) {
        TraceBufferChunk* chunk = chunks_[i].get();
        for (size_t j = 0; j < chunk->size(); ++j) {
          TraceObject* event = chunk->GetEventAt(j);
          // A slot reserved but never filled has no name.
          if (event->name() != nullptr) agent_->AppendTraceEvent(event);
        }
      }
      total_chunks_.store(0);
      last_chunk_full_.store(false);
      flushing_ = false;
    }
  }
  if (owner_ != nullptr) {
    std::lock_guard<std::mutex> lock(owner_->room_mutex_);
    owner_->room_cond_.notify_all();
  }
  agent_->Flush(blocking);
}

uint64_t InternalTraceBuffer::MakeHandle(size_t chunk_index, uint32_t chunk_seq,
                                         size_t event_index) const {
  return ((static_cast<uint64_t>(chunk_seq) * max_chunks_ + chunk_index) *
              TraceBufferChunk::kChunkSize +
          event_index) *
             2 +
         id_;
}

void InternalTraceBuffer::ExtractHandle(uint64_t handle, uint32_t* buffer_id,
                                        size_t* chunk_index,
                                        uint32_t* chunk_seq,
                                        size_t* event_index) const {
  *buffer_id = static_cast<uint32_t>(handle & 0x1);
  handle >>= 1;
  const uint64_t per_seq = max_chunks_ * TraceBufferChunk::kChunkSize;
  *chunk_seq = static_cast<uint32_t>(handle / per_seq);
  const size_t rest = static_cast<size_t>(handle % per_seq);
  *chunk_index = rest / TraceBufferChunk::kChunkSize;
  *event_index = rest % TraceBufferChunk::kChunkSize;
}

VornTraceBuffer::VornTraceBuffer(size_t max_chunks, Agent* agent,
                                 uv_loop_t* tracing_loop)
    : tracing_loop_(tracing_loop),
      agent_(agent),
      buffer1_(max_chunks, 0, agent),
      buffer2_(max_chunks, 1, agent) {
  current_buf_.store(&buffer1_);
  buffer1_.owner_ = this;
  buffer2_.owner_ = this;
  flush_signal_.data = this;
  CHECK_EQ(0, uv_async_init(tracing_loop_, &flush_signal_,
                            NonBlockingFlushSignalCb));
  exit_signal_.data = this;
  CHECK_EQ(0, uv_async_init(tracing_loop_, &exit_signal_, ExitSignalCb));
}

VornTraceBuffer::~VornTraceBuffer() {
  CHECK_EQ(0, uv_async_send(&exit_signal_));
  std::unique_lock<std::mutex> lock(exit_mutex_);
  exit_cond_.wait(lock, [this] { return exited_; });
}

bool VornTraceBuffer::TryLoadAvailableBuffer() {
  InternalTraceBuffer* prev = current_buf_.load();
  if (!prev->IsFull()) return true;
  uv_async_send(&flush_signal_);
  InternalTraceBuffer* other = prev == &buffer1_ ? &buffer2_ : &buffer1_;
  if (other->IsFull()) return false;
  // Switched under the full half's lock, and only while it is still full
  // and current: a half is never left with events that are not about to
  // be flushed, so the halves always go out oldest first.
  std::lock_guard<std::mutex> lock(prev->mutex_);
  if (current_buf_.load() == prev && prev->IsFullLocked())
    current_buf_.store(other);
  return true;
}

bool VornTraceBuffer::WaitForRoom() {
  // The agent thread empties the halves; it must never wait for itself.
  if (agent_->IsAgentThread()) return false;
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::seconds(2);
  std::unique_lock<std::mutex> lock(room_mutex_);
  while (true) {
    uv_async_send(&flush_signal_);
    if (!buffer1_.IsFull() || !buffer2_.IsFull()) return true;
    if (room_cond_.wait_until(lock, deadline) == std::cv_status::timeout)
      return !buffer1_.IsFull() || !buffer2_.IsFull();
  }
}

TraceObject* VornTraceBuffer::AddTraceEvent(uint64_t* handle) {
  if (!TryLoadAvailableBuffer()) {
    *handle = 0;
    return nullptr;
  }
  return current_buf_.load()->AddTraceEvent(handle);
}

uint64_t VornTraceBuffer::AddAndInitialize(Initializer init, void* data) {
  for (int attempt = 0; attempt < 16; ++attempt) {
    if (!TryLoadAvailableBuffer()) {
      if (!WaitForRoom()) return 0;
      continue;
    }
    bool stale;
    const uint64_t handle =
        current_buf_.load()->AddAndInitialize(init, data, &current_buf_, &stale);
    if (handle != 0) return handle;
    // The half filled up, or was left, between the test and the
    // reservation: look again.
  }
  return 0;
}

TraceObject* VornTraceBuffer::GetEventByHandle(uint64_t handle) {
  return current_buf_.load()->GetEventByHandle(handle);
}

void VornTraceBuffer::UpdateDuration(uint64_t handle, int64_t timestamp,
                                     int64_t cpu_timestamp) {
  current_buf_.load()->UpdateDuration(handle, timestamp, cpu_timestamp);
}

// The half producers left holds the older events: it goes out first, so
// each thread's events stay in order across flushes.
bool VornTraceBuffer::Flush() {
  InternalTraceBuffer* current = current_buf_.load();
  InternalTraceBuffer* other = current == &buffer1_ ? &buffer2_ : &buffer1_;
  other->Flush(true);
  current->Flush(true);
  return true;
}

void VornTraceBuffer::NonBlockingFlushSignalCb(uv_async_t* signal) {
  VornTraceBuffer* buffer = static_cast<VornTraceBuffer*>(signal->data);
  InternalTraceBuffer* current = buffer->current_buf_.load();
  InternalTraceBuffer* other =
      current == &buffer->buffer1_ ? &buffer->buffer2_ : &buffer->buffer1_;
  for (InternalTraceBuffer* half : {other, current}) {
    if (half->IsFull() && !half->IsFlushing()) half->Flush(false);
  }
}

void VornTraceBuffer::ExitSignalCb(uv_async_t* signal) {
  VornTraceBuffer* buffer =
      ContainerOf(&VornTraceBuffer::exit_signal_, signal);
  uv_close(reinterpret_cast<uv_handle_t*>(&buffer->flush_signal_),
           [](uv_handle_t* handle) {
             VornTraceBuffer* buffer = ContainerOf(
                 &VornTraceBuffer::flush_signal_,
                 reinterpret_cast<uv_async_t*>(handle));
             uv_close(reinterpret_cast<uv_handle_t*>(&buffer->exit_signal_),
                      [](uv_handle_t* handle) {
                        VornTraceBuffer* buffer = ContainerOf(
                            &VornTraceBuffer::exit_signal_,
                            reinterpret_cast<uv_async_t*>(handle));
                        std::lock_guard<std::mutex> lock(buffer->exit_mutex_);
                        buffer->exited_ = true;
                        buffer->exit_cond_.notify_all();
                      });
           });
}

}  // namespace tracing
}  // namespace vorn
