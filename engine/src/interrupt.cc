// Interrupts, termination, the stack limit and the isolate lock.
//
// TerminateExecution and RequestInterrupt may come from any thread: they
// queue work under a mutex and ask SpiderMonkey for an interrupt, whose
// callback runs on the isolate's thread at the next safe point (a loop
// head or function entry). Termination is that callback failing without
// an exception, which no script can catch and which skips finally blocks.
#include <js/Interrupt.h>
#include <js/Stack.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <unordered_map>

#include "api.h"
#include "isolate_services.h"
#include "sampler.h"

namespace v8 {
namespace internal {
namespace {

std::mutex g_registry_mutex;
std::unordered_map<IsolateImpl*, IsolateServices*>& Registry() {
  static auto* registry =
      new std::unordered_map<IsolateImpl*, IsolateServices*>();
  return *registry;
}

std::atomic<bool> g_locker_used{false};

extern "C" void* __libc_stack_end;

// The stack base SpiderMonkey measures its quota from: the top of the
// thread's stack, or for the main thread the one glibc records.
uintptr_t NativeStackBase() {
  if (syscall(SYS_gettid) == getpid() && __libc_stack_end != nullptr) {
    return reinterpret_cast<uintptr_t>(__libc_stack_end);
  }
  pthread_attr_t attr;
  void* addr = nullptr;
  size_t size = 0;
  if (pthread_getattr_np(pthread_self(), &attr) != 0) return 0;
  pthread_attr_getstack(&attr, &addr, &size);
  pthread_attr_destroy(&attr);
  return reinterpret_cast<uintptr_t>(addr) + size;
}

void RunQueuedInterrupts(IsolateImpl* iso, IsolateServices* services) {
  std::vector<std::pair<InterruptCallback, void*>> queued;
  {
    std::lock_guard<std::mutex> lock(services->interrupt_mutex);
    queued.swap(services->interrupts);
  }
  if (queued.empty()) return;
  HandleScope scope(iso->api());
  for (auto& [callback, data] : queued) callback(iso->api(), data);
}

bool OnInterrupt(JSContext* cx) {
  IsolateImpl* iso = IsolateImpl::FromCx(cx);
  IsolateServices* services = FindServices(iso);
  if (services == nullptr) return true;
  if (services->interrupt_pending.exchange(false)) {
    RunQueuedInterrupts(iso, services);
    RunPendingHeapWork(iso, services);
  }
  if (services->sample_pending.exchange(false)) TakePendingSample(iso);
  if (services->termination_requested.exchange(false)) {
    iso->terminating_flag() = true;
    return false;
  }
  // Failing without termination ends a wait that Wake() stopped; the
  // Atomics.wait that waited answers for it.
  if (ConsumeAtomicsWake(iso)) return false;
  return true;
}

IsolateServices* ServicesOrFatal(IsolateImpl* iso, const char* where) {
  IsolateServices* services = FindServices(iso);
  if (services == nullptr) Fatal(where, "the isolate is being disposed");
  return services;
}

}  // namespace

// For the isolate set-up, which sizes the quota from a constraint.
uintptr_t ThreadStackBase() { return NativeStackBase(); }

IsolateServices* FindServices(IsolateImpl* iso) {
  std::lock_guard<std::mutex> lock(g_registry_mutex);
  auto it = Registry().find(iso);
  return it == Registry().end() ? nullptr : it->second;
}

void InstallInterruptHandler(IsolateImpl* iso) {
  auto* services = new IsolateServices(iso);
  {
    std::lock_guard<std::mutex> lock(g_registry_mutex);
    Registry()[iso] = services;
  }
  if (!JS_AddInterruptCallback(iso->cx(), OnInterrupt)) {
    Fatal("v8::Isolate::New()", "cannot install the interrupt callback");
  }
  InstallHeapServices(iso, services);
  ApplyIsolateFlags(iso->cx());
  MaybeStartTickLog(iso);
  iso->dispose_hooks.push_back([iso, services] {
    UninstallHeapServices(iso, services);
    {
      std::lock_guard<std::mutex> lock(g_registry_mutex);
      Registry().erase(iso);
    }
    delete services;
  });
}

}  // namespace internal

using internal::IsolateImpl;
using internal::IsolateServices;

// ---------------------------------------------------------------------------
// Termination and interrupts

void Isolate::TerminateExecution() {
  IsolateImpl* iso = IsolateImpl::From(this);
  IsolateServices* services = internal::FindServices(iso);
  if (services == nullptr) return;
  services->termination_requested = true;
  JS_RequestInterruptCallback(iso->cx());
}

void Isolate::CancelTerminateExecution() {
  IsolateImpl* iso = IsolateImpl::From(this);
  IsolateServices* services = internal::FindServices(iso);
  if (services != nullptr) services->termination_requested = false;
  iso->terminating_flag() = false;
}

bool Isolate::IsExecutionTerminating() {
  return IsolateImpl::From(this)->terminating();
}

void Isolate::RequestInterrupt(InterruptCallback callback, void* data) {
  IsolateImpl* iso = IsolateImpl::From(this);
  IsolateServices* services = internal::FindServices(iso);
  if (services == nullptr || callback == nullptr) return;
  {
    std::lock_guard<std::mutex> lock(services->interrupt_mutex);
    services->interrupts.emplace_back(callback, data);
  }
  services->interrupt_pending = true;
  JS_RequestInterruptCallback(iso->cx());
}

// V8 takes the lowest address scripts may use; SpiderMonkey a quota
// below the stack's base.
void Isolate::SetStackLimit(uintptr_t stack_limit) {
  IsolateImpl* iso = IsolateImpl::From(this);
  if (std::this_thread::get_id() != iso->owner_thread()) {
    internal::Fatal("v8::Isolate::SetStackLimit()",
                    "the limit is for the thread that runs the isolate");
  }
  uintptr_t base = internal::NativeStackBase();
  uintptr_t here = reinterpret_cast<uintptr_t>(&base);
  if (base == 0 || stack_limit >= here) {
    internal::Fatal("v8::Isolate::SetStackLimit()",
                    "the limit is not below the current stack position");
  }
  JS_SetNativeStackQuota(iso->cx(), base - stack_limit);
}

// SpiderMonkey keeps no background work on behalf of one isolate that the
// embedder would have to pump: its helper tasks finish on their own.
bool Isolate::HasPendingBackgroundTasks() { return false; }

// ---------------------------------------------------------------------------
// Locker and Unlocker

void Locker::Initialize(Isolate* isolate) {
  isolate_ = isolate;
  internal::g_locker_used = true;
  IsolateImpl* iso = IsolateImpl::From(isolate);
  if (std::this_thread::get_id() != iso->owner_thread()) {
    internal::Fatal("v8::Locker::Locker()",
                    "an isolate cannot migrate between threads; it runs only "
                    "on the thread that created it");
  }
  IsolateServices* services =
      internal::ServicesOrFatal(iso, "v8::Locker::Locker()");
  top_level_ = services->lock_depth == 0;
  services->lock.lock();
  ++services->lock_depth;
  has_lock_ = true;
}

Locker::~Locker() {
  if (!has_lock_) return;
  IsolateServices* services =
      internal::FindServices(IsolateImpl::From(isolate_));
  if (services == nullptr) return;
  --services->lock_depth;
  services->lock.unlock();
}

bool Locker::IsLocked(Isolate* isolate) {
  IsolateImpl* iso = IsolateImpl::From(isolate);
  // Only the isolate's own thread can ever hold its lock.
  if (std::this_thread::get_id() != iso->owner_thread()) return false;
  IsolateServices* services = internal::FindServices(iso);
  return services != nullptr && services->lock_depth > 0;
}

bool Locker::IsActive() { return internal::g_locker_used; }

void Unlocker::Initialize(Isolate* isolate) {
  isolate_ = isolate;
  IsolateImpl* iso = IsolateImpl::From(isolate);
  if (!Locker::IsLocked(isolate)) {
    internal::Fatal("v8::Unlocker::Unlocker()",
                    "the isolate is not locked by this thread");
  }
  IsolateServices* services =
      internal::ServicesOrFatal(iso, "v8::Unlocker::Unlocker()");
  saved_depth_ = services->lock_depth;
  services->lock_depth = 0;
  for (int i = 0; i < saved_depth_; ++i) services->lock.unlock();
}

Unlocker::~Unlocker() {
  IsolateServices* services =
      internal::FindServices(IsolateImpl::From(isolate_));
  if (services == nullptr) return;
  for (int i = 0; i < saved_depth_; ++i) services->lock.lock();
  services->lock_depth = saved_depth_;
}

}  // namespace v8
