/* Cleanup hooks, async contexts, make_callback, async work and thread-safe
   functions: tables of statuses plus functions whose effects script checks
   (counters, async hook events, output at teardown). */
#include <pthread.h>
#include <stdlib.h>
#include <uv.h>

#include "vrapi_table.h"

static void Say(const char* what) {
  printf("%s\n", what);
  fflush(stdout);
}

/* ---- Cleanup hooks: their order shows at teardown. */

static void SayHook(void* arg) { Say((const char*)arg); }

static vrapi_async_cleanup_hook_handle later_handle;
static uv_timer_t later_timer;

static void TimerClosed(uv_handle_t* handle) {
  Say("async hook done later");
  vrapi_remove_async_cleanup_hook(later_handle);
}

static void LaterHook(vrapi_async_cleanup_hook_handle handle, void* arg) {
  Say("async hook started");
  /* Finishes in a later loop turn, after the timer's handle has closed. */
  uv_close((uv_handle_t*)&later_timer, TimerClosed);
}

static void RemovesItself(vrapi_async_cleanup_hook_handle handle, void* arg) {
  Say("async hook removes itself");
  vrapi_remove_async_cleanup_hook(handle);
}

static void NeverRuns(vrapi_async_cleanup_hook_handle handle, void* arg) {
  Say("removed async hook ran");
}

static vrapi_value HooksTable(vrapi_env env, vrapi_callback_info info) {
  vrapi_async_cleanup_hook_handle removed;
  const vrapi_extended_error_info* last;
  uv_loop_t* loop;
  vrapi_get_uv_event_loop(env, &loop);
  uv_timer_init(loop, &later_timer);

  expect("null hook", vrapi_add_env_cleanup_hook(env, NULL, NULL), 1);
  vrapi_get_value_int32(env, Text(env, "x"), NULL);
  expect("add A", vrapi_add_env_cleanup_hook(env, SayHook, "hook A"), 0);
  vrapi_get_last_error_info(env, &last);
  expect("last error left in place", last->error_code, 1);
  expect("add B", vrapi_add_env_cleanup_hook(env, SayHook, "hook B"), 0);
  expect("add B twice", vrapi_add_env_cleanup_hook(env, SayHook, "hook B"), 1);
  vrapi_add_env_cleanup_hook(env, SayHook, "removed hook ran");
  expect("remove", vrapi_remove_env_cleanup_hook(env, SayHook, "removed hook ran"), 0);
  expect("remove twice", vrapi_remove_env_cleanup_hook(env, SayHook, "removed hook ran"), 0);

  expect("async, null hook", vrapi_add_async_cleanup_hook(env, NULL, NULL, &removed), 1);
  expect("async later", vrapi_add_async_cleanup_hook(env, LaterHook, NULL, &later_handle), 0);
  expect("async removes itself",
         vrapi_add_async_cleanup_hook(env, RemovesItself, NULL, NULL), 0);
  vrapi_add_async_cleanup_hook(env, NeverRuns, NULL, &removed);
  expect("remove async", vrapi_remove_async_cleanup_hook(removed), 0);
  expect("remove null", vrapi_remove_async_cleanup_hook(NULL), 1);
  return Failures(env);
}

/* ---- Async contexts and make_callback. */

static vrapi_async_context context;

static vrapi_value Throws(vrapi_env env, vrapi_callback_info info) {
  vrapi_throw_error(env, "E_CB", "thrown");
  return NULL;
}

static vrapi_value ContextTable(vrapi_env env, vrapi_callback_info info) {
  vrapi_value fn, global, v, thrower, undef, resource;
  vrapi_callback_scope scope;
  bool b;
  size_t argc = 2;
  vrapi_value args[2];
  vrapi_get_cb_info(env, info, &argc, args, NULL, NULL);
  fn = args[0];
  resource = args[1];
  undef = Undefined(env);
  vrapi_get_global(env, &global);
  vrapi_create_function(env, "thrower", VRAPI_AUTO_LENGTH, Throws, NULL, &thrower);

  expect("init, null name", vrapi_async_init(env, NULL, NULL, &context), 1);
  expect("init, undefined resource", vrapi_async_init(env, undef, Text(env, "n"), &context), 2);
  vrapi_get_and_clear_last_exception(env, &v);
  expect("init", vrapi_async_init(env, resource, Text(env, "vrapi.Context"), &context), 0);
  expect("make_callback, argc 1 without argv",
         vrapi_make_callback(env, context, global, fn, 1, NULL, &v), 1);
  expect("make_callback", vrapi_make_callback(env, context, global, fn, 0, NULL, &v), 0);
  expect("make_callback without context",
         vrapi_make_callback(env, NULL, global, fn, 0, NULL, &v), 0);
  expect("make_callback, non-function",
         vrapi_make_callback(env, NULL, global, global, 0, NULL, &v), 1);
  v = NULL;
  expect("make_callback that throws",
         vrapi_make_callback(env, context, global, thrower, 0, NULL, &v), 10);
  expect_true("nothing written", v == NULL);
  expect_true("pending", (vrapi_is_exception_pending(env, &b), b));
  vrapi_get_and_clear_last_exception(env, &v);
  expect("close with none open", vrapi_close_callback_scope(env, (vrapi_callback_scope)&b), 14);
  expect("open scope", vrapi_open_callback_scope(env, NULL, context, &scope), 0);
  expect("call in scope", vrapi_call_function(env, global, fn, 0, NULL, &v), 0);
  expect("close scope", vrapi_close_callback_scope(env, scope), 0);
  expect("open without context", vrapi_open_callback_scope(env, NULL, NULL, &scope), 1);
  return Failures(env);
}

/* After the resource object was collected: a fresh one, the same ids. */
static vrapi_value CallInContext(vrapi_env env, vrapi_callback_info info) {
  vrapi_value global, v;
  vrapi_get_global(env, &global);
  return Int(env, vrapi_make_callback(env, context, global, Arg(env, info), 0,
                                      NULL, &v));
}

static vrapi_value DestroyContext(vrapi_env env, vrapi_callback_info info) {
  return Int(env, vrapi_async_destroy(env, context));
}

static vrapi_value FatalException(vrapi_env env, vrapi_callback_info info) {
  expect("fatal, null", vrapi_fatal_exception(env, NULL), 1);
  expect("fatal", vrapi_fatal_exception(env, Arg(env, info)), 0);
  return Failures(env);
}

/* ---- Async work. */

static pthread_mutex_t gate_lock = PTHREAD_MUTEX_INITIALIZER;
static pthread_cond_t gate_cond = PTHREAD_COND_INITIALIZER;
static int gate_open;
static int executed_blocker;
static int executed_other;
static vrapi_value last_statuses;
static vrapi_ref statuses_ref;
static vrapi_async_work blocker, other, quiet;

static void Gate(void) {
  pthread_mutex_lock(&gate_lock);
  while (!gate_open) pthread_cond_wait(&gate_cond, &gate_lock);
  pthread_mutex_unlock(&gate_lock);
}

static void ExecuteBlocker(vrapi_env env, void* data) {
  executed_blocker = 1;
  Gate();
}

static void ExecuteOther(vrapi_env env, void* data) { executed_other = 1; }

static void ExecuteNothing(vrapi_env env, void* data) {}

/* Completion statuses go into an array script reads at the end. */
static void Record(vrapi_env env, const char* name, vrapi_status status) {
  vrapi_value arr;
  uint32_t n;
  vrapi_get_reference_value(env, statuses_ref, &arr);
  vrapi_get_array_length(env, arr, &n);
  vrapi_set_element(env, arr, n, Text(env, name));
  vrapi_set_element(env, arr, n + 1, Int(env, status));
}

static void CompleteBlocker(vrapi_env env, vrapi_status status, void* data) {
  Record(env, executed_blocker ? "blocker ran" : "blocker skipped", status);
  vrapi_delete_async_work(env, blocker);
}

static void CompleteOther(vrapi_env env, vrapi_status status, void* data) {
  Record(env, executed_other ? "other ran" : "other skipped", status);
  vrapi_delete_async_work(env, other);
}

static void CompleteThrows(vrapi_env env, vrapi_status status, void* data) {
  vrapi_delete_async_work(env, *(vrapi_async_work*)data);
  free(data);
  vrapi_throw_error(env, "E_COMPLETE", "complete threw");
}

/* With one pool thread: the blocker takes it, so `other` can be cancelled
   while queued; the blocker itself is running and refuses. */
static vrapi_value WorkTable(vrapi_env env, vrapi_callback_info info) {
  vrapi_value undef, v;
  vrapi_async_work w;
  const vrapi_extended_error_info* last;
  undef = Undefined(env);
  vrapi_create_array(env, &last_statuses);
  vrapi_create_reference(env, last_statuses, 1, &statuses_ref);

  expect("work, null execute",
         vrapi_create_async_work(env, NULL, Text(env, "w"), NULL, NULL, NULL, &w), 1);
  expect("work, undefined resource",
         vrapi_create_async_work(env, undef, Text(env, "w"), ExecuteOther, NULL, NULL, &w), 2);
  vrapi_get_and_clear_last_exception(env, &v);
  expect("work, null name",
         vrapi_create_async_work(env, NULL, NULL, ExecuteOther, NULL, NULL, &w), 1);
  expect("queue null", vrapi_queue_async_work(env, NULL), 1);
  expect("create blocker", vrapi_create_async_work(env, NULL, Text(env, "vrapi.Blocker"),
                                                   ExecuteBlocker, CompleteBlocker, NULL,
                                                   &blocker), 0);
  vrapi_create_async_work(env, NULL, Text(env, "vrapi.Other"), ExecuteOther,
                          CompleteOther, NULL, &other);
  expect("queue blocker", vrapi_queue_async_work(env, blocker), 0);
  while (!executed_blocker) uv_sleep(1);
  expect("queue other", vrapi_queue_async_work(env, other), 0);
  expect("cancel queued", vrapi_cancel_async_work(env, other), 0);
  expect("cancel running", vrapi_cancel_async_work(env, blocker), 9);
  vrapi_get_last_error_info(env, &last);
  expect("busy code", (int)last->engine_error_code, UV_EBUSY);
  pthread_mutex_lock(&gate_lock);
  gate_open = 1;
  pthread_cond_signal(&gate_cond);
  pthread_mutex_unlock(&gate_lock);

  /* Without a completion nothing runs on the loop thread. */
  vrapi_create_async_work(env, NULL, Text(env, "vrapi.Quiet"), ExecuteNothing,
                          NULL, NULL, &quiet);
  vrapi_queue_async_work(env, quiet);
  vrapi_set_named_property(env, Arg(env, info), "statuses", last_statuses);
  return Failures(env);
}

/* The item without a completion is deleted by script once it is done. */
static vrapi_value DeleteQuiet(vrapi_env env, vrapi_callback_info info) {
  return Int(env, vrapi_delete_async_work(env, quiet));
}

static vrapi_value WorkThrows(vrapi_env env, vrapi_callback_info info) {
  vrapi_async_work* w = malloc(sizeof(*w));
  vrapi_create_async_work(env, NULL, Text(env, "vrapi.Throws"), ExecuteNothing,
                          CompleteThrows, w, w);
  vrapi_queue_async_work(env, *w);
  return NULL;
}

/* ---- Thread-safe functions. */

typedef struct {
  vrapi_threadsafe_function tsfn;
  int delivered;
  int drained;
  int finalized;
  int last_item;
  int in_order;
  vrapi_ref record;
} Tsfn;

static Tsfn tsfn_state;

/* Script sees delivered items through record.items. */
static void DeliverItem(vrapi_env env, vrapi_value js_cb, void* context,
                        void* data) {
  Tsfn* t = context;
  int item = (int)(intptr_t)data;
  if (env == NULL) {
    if (js_cb == NULL) t->drained++;
    return;
  }
  t->delivered++;
  if (item != t->last_item + 1) t->in_order = 0;
  t->last_item = item;
  if (js_cb != NULL) vrapi_call_function(env, js_cb, js_cb, 0, NULL, NULL);
}

static void TsfnFinalize(vrapi_env env, void* data, void* context) {
  Tsfn* t = context;
  vrapi_value record;
  vrapi_get_reference_value(env, t->record, &record);
  vrapi_set_named_property(env, record, "delivered", Int(env, t->delivered));
  vrapi_set_named_property(env, record, "inOrder", Int(env, t->in_order));
  vrapi_delete_reference(env, t->record);
}

static void CountFinalize(vrapi_env env, void* data, void* context) {
  Tsfn* t = context;
  /* Nothing is handed back before the finalizer. */
  t->finalized += t->drained == 0 ? 1 : 100;
}

static vrapi_value TsfnTable(vrapi_env env, vrapi_callback_info info) {
  vrapi_threadsafe_function f;
  vrapi_value name, undef, num;
  void* ctx;
  name = Text(env, "vrapi.Tsfn");
  undef = Undefined(env);
  num = Int(env, 1);
  expect("create, null name",
         vrapi_create_threadsafe_function(env, NULL, NULL, NULL, 0, 1, NULL, NULL,
                                          NULL, DeliverItem, &f), 1);
  expect("create, no threads",
         vrapi_create_threadsafe_function(env, NULL, NULL, name, 0, 0, NULL, NULL,
                                          NULL, DeliverItem, &f), 1);
  expect("create, no function and no call_js",
         vrapi_create_threadsafe_function(env, NULL, NULL, name, 0, 1, NULL, NULL,
                                          NULL, NULL, &f), 1);
  expect("create, a number as function",
         vrapi_create_threadsafe_function(env, num, NULL, name, 0, 1, NULL, NULL,
                                          NULL, DeliverItem, &f), 1);
  expect("create, undefined resource",
         vrapi_create_threadsafe_function(env, NULL, undef, name, 0, 1, NULL, NULL,
                                          NULL, DeliverItem, &f), 2);
  vrapi_get_and_clear_last_exception(env, &num);

  /* A bounded queue of 2. */
  expect("create bounded",
         vrapi_create_threadsafe_function(env, NULL, NULL, name, 2, 1, NULL,
                                          CountFinalize, &tsfn_state,
                                          DeliverItem, &f), 0);
  expect("context", vrapi_get_threadsafe_function_context(f, &ctx), 0);
  expect_true("context value", ctx == &tsfn_state);
  expect("call 1", vrapi_call_threadsafe_function(f, (void*)1, vrapi_tsfn_nonblocking), 0);
  expect("call 2", vrapi_call_threadsafe_function(f, (void*)2, vrapi_tsfn_blocking), 0);
  expect("full", vrapi_call_threadsafe_function(f, (void*)3, vrapi_tsfn_nonblocking), 15);
  expect("blocking on the loop thread",
         vrapi_call_threadsafe_function(f, (void*)3, vrapi_tsfn_blocking), 21);
  expect("acquire", vrapi_acquire_threadsafe_function(f), 0);
  expect("abort", vrapi_release_threadsafe_function(f, vrapi_tsfn_abort), 0);
  expect("call after abort", vrapi_call_threadsafe_function(f, (void*)3, vrapi_tsfn_nonblocking), 16);
  expect("call at count 0", vrapi_call_threadsafe_function(f, (void*)3, vrapi_tsfn_nonblocking), 1);
  expect("acquire after abort", vrapi_acquire_threadsafe_function(f), 16);
  expect("release at 0", vrapi_release_threadsafe_function(f, vrapi_tsfn_release), 1);
  expect("null handle", vrapi_call_threadsafe_function(NULL, NULL, vrapi_tsfn_blocking), 1);
  return Failures(env);
}

/* Counts of the aborted table function, once its loop turn closed it. */
static vrapi_value TsfnCounts(vrapi_env env, vrapi_callback_info info) {
  vrapi_value arr;
  vrapi_create_array(env, &arr);
  vrapi_set_element(env, arr, 0, Int(env, tsfn_state.delivered));
  vrapi_set_element(env, arr, 1, Int(env, tsfn_state.drained));
  vrapi_set_element(env, arr, 2, Int(env, tsfn_state.finalized));
  return arr;
}

/* 2500 items queued at once from the loop thread, the function still held:
   delivered in order, then released. */
static Tsfn many;

static vrapi_value TsfnMany(vrapi_env env, vrapi_callback_info info) {
  vrapi_value record = Arg(env, info);
  memset(&many, 0, sizeof(many));
  many.in_order = 1;
  vrapi_create_reference(env, record, 1, &many.record);
  vrapi_create_threadsafe_function(env, NULL, NULL, Text(env, "vrapi.Many"), 0, 1,
                                   NULL, TsfnFinalize, &many, DeliverItem,
                                   &many.tsfn);
  for (int i = 1; i <= 2500; i++) {
    vrapi_call_threadsafe_function(many.tsfn, (void*)(intptr_t)i, vrapi_tsfn_nonblocking);
  }
  vrapi_release_threadsafe_function(many.tsfn, vrapi_tsfn_release);
  return NULL;
}

/* Eight threads call a bounded function, blocking, then release it; one of
   them aborts half way. Every call must end with 0, 16 or 1; nothing may
   hang or crash. */
#define RACERS 8
static Tsfn raced;
static pthread_t racers[RACERS];
static int racer_bad;

static void* Racer(void* arg) {
  int index = (int)(intptr_t)arg;
  for (int i = 0; i < 200; i++) {
    vrapi_status s = vrapi_call_threadsafe_function(
        raced.tsfn, (void*)(intptr_t)(index * 1000 + i), vrapi_tsfn_blocking);
    if (s == vrapi_closing) return NULL;  /* Released by the call. */
    if (s != vrapi_ok) __atomic_add_fetch(&racer_bad, 1, __ATOMIC_SEQ_CST);
    if (index == 0 && i == 100) {
      vrapi_release_threadsafe_function(raced.tsfn, vrapi_tsfn_abort);
      return NULL;
    }
  }
  vrapi_release_threadsafe_function(raced.tsfn, vrapi_tsfn_release);
  return NULL;
}

static void RaceDeliver(vrapi_env env, vrapi_value js_cb, void* context,
                        void* data) {
  Tsfn* t = context;
  if (env == NULL) t->drained++;
  else t->delivered++;
}

static void RaceFinalize(vrapi_env env, void* data, void* context) {
  for (int i = 0; i < RACERS; i++) pthread_join(racers[i], NULL);
  vrapi_value record;
  vrapi_get_reference_value(env, raced.record, &record);
  vrapi_set_named_property(env, record, "bad", Int(env, racer_bad));
  vrapi_set_named_property(env, record, "finalized", Int(env, 1));
  vrapi_delete_reference(env, raced.record);
}

static vrapi_value TsfnRace(vrapi_env env, vrapi_callback_info info) {
  memset(&raced, 0, sizeof(raced));
  vrapi_create_reference(env, Arg(env, info), 1, &raced.record);
  vrapi_create_threadsafe_function(env, NULL, NULL, Text(env, "vrapi.Race"), 4,
                                   RACERS, NULL, RaceFinalize, &raced,
                                   RaceDeliver, &raced.tsfn);
  for (int i = 0; i < RACERS; i++) {
    pthread_create(&racers[i], NULL, Racer, (void*)(intptr_t)i);
  }
  return NULL;
}

/* The default call: the script function, `this` undefined, no arguments,
   once per item. An unref'd function does not keep the loop alive. */
static vrapi_threadsafe_function plain;

static void* CallPlainTwice(void* arg) {
  vrapi_call_threadsafe_function(plain, NULL, vrapi_tsfn_blocking);
  vrapi_call_threadsafe_function(plain, NULL, vrapi_tsfn_blocking);
  vrapi_release_threadsafe_function(plain, vrapi_tsfn_release);
  return NULL;
}

static vrapi_value TsfnPlain(vrapi_env env, vrapi_callback_info info) {
  pthread_t thread;
  vrapi_create_threadsafe_function(env, Arg(env, info), NULL,
                                   Text(env, "vrapi.Plain"), 0, 1, NULL, NULL,
                                   NULL, NULL, &plain);
  pthread_create(&thread, NULL, CallPlainTwice, NULL);
  pthread_detach(thread);
  return NULL;
}

/* Held forever but unref'd: the process still ends. */
static vrapi_value TsfnUnref(vrapi_env env, vrapi_callback_info info) {
  vrapi_threadsafe_function f;
  vrapi_create_threadsafe_function(env, Arg(env, info), NULL,
                                   Text(env, "vrapi.Unref"), 0, 1, NULL, NULL,
                                   NULL, NULL, &f);
  vrapi_unref_threadsafe_function(env, f);
  vrapi_call_threadsafe_function(f, NULL, vrapi_tsfn_nonblocking);
  return NULL;
}

/* Held over teardown with items queued: the finalizer runs, then the items
   come back with a null environment. */
static Tsfn held;

static void HeldFinalize(vrapi_env env, void* data, void* context) {
  Say("held finalized");
}

static void HeldDeliver(vrapi_env env, vrapi_value js_cb, void* context,
                        void* data) {
  if (env == NULL) Say("held item handed back");
}

static vrapi_value TsfnHeld(vrapi_env env, vrapi_callback_info info) {
  vrapi_create_threadsafe_function(env, NULL, NULL, Text(env, "vrapi.Held"), 0, 1,
                                   NULL, HeldFinalize, &held, HeldDeliver,
                                   &held.tsfn);
  vrapi_unref_threadsafe_function(env, held.tsfn);
  return NULL;
}

static vrapi_value TsfnHeldCall(vrapi_env env, vrapi_callback_info info) {
  return Int(env, vrapi_call_threadsafe_function(held.tsfn, NULL, vrapi_tsfn_nonblocking));
}

/* For bench/addons: four threads each hand `per_thread` items to the loop
   thread; the script function runs once, from the finalizer, after the
   last item was delivered. */
#define FLOODERS 4
static vrapi_threadsafe_function flood;
static pthread_t flooders[FLOODERS];
static long flood_per_thread;
static long flood_delivered;
static vrapi_ref flood_done;

static void* Flooder(void* arg) {
  for (long i = 0; i < flood_per_thread; i++) {
    vrapi_call_threadsafe_function(flood, NULL, vrapi_tsfn_nonblocking);
  }
  vrapi_release_threadsafe_function(flood, vrapi_tsfn_release);
  return NULL;
}

static void FloodDeliver(vrapi_env env, vrapi_value js_cb, void* context,
                         void* data) {
  if (env != NULL) flood_delivered++;
}

static void FloodFinalize(vrapi_env env, void* data, void* context) {
  vrapi_value done, global, count;
  for (int i = 0; i < FLOODERS; i++) pthread_join(flooders[i], NULL);
  vrapi_get_reference_value(env, flood_done, &done);
  vrapi_get_global(env, &global);
  vrapi_create_double(env, (double)flood_delivered, &count);
  vrapi_call_function(env, global, done, 1, &count, NULL);
  vrapi_delete_reference(env, flood_done);
}

static vrapi_value TsfnFlood(vrapi_env env, vrapi_callback_info info) {
  size_t argc = 2;
  vrapi_value args[2];
  int64_t per_thread;
  vrapi_get_cb_info(env, info, &argc, args, NULL, NULL);
  vrapi_get_value_int64(env, args[0], &per_thread);
  flood_per_thread = (long)per_thread;
  flood_delivered = 0;
  vrapi_create_reference(env, args[1], 1, &flood_done);
  vrapi_create_threadsafe_function(env, NULL, NULL, Text(env, "vrapi.Flood"), 0,
                                   FLOODERS, NULL, FloodFinalize, NULL,
                                   FloodDeliver, &flood);
  for (int i = 0; i < FLOODERS; i++) {
    pthread_create(&flooders[i], NULL, Flooder, NULL);
  }
  return NULL;
}

VRAPI_MODULE_INIT() {
  Export(env, exports, "hooksTable", HooksTable);
  Export(env, exports, "contextTable", ContextTable);
  Export(env, exports, "callInContext", CallInContext);
  Export(env, exports, "destroyContext", DestroyContext);
  Export(env, exports, "fatalException", FatalException);
  Export(env, exports, "workTable", WorkTable);
  Export(env, exports, "workThrows", WorkThrows);
  Export(env, exports, "deleteQuiet", DeleteQuiet);
  Export(env, exports, "tsfnTable", TsfnTable);
  Export(env, exports, "tsfnCounts", TsfnCounts);
  Export(env, exports, "tsfnMany", TsfnMany);
  Export(env, exports, "tsfnRace", TsfnRace);
  Export(env, exports, "tsfnPlain", TsfnPlain);
  Export(env, exports, "tsfnUnref", TsfnUnref);
  Export(env, exports, "tsfnHeld", TsfnHeld);
  Export(env, exports, "tsfnHeldCall", TsfnHeldCall);
  Export(env, exports, "tsfnFlood", TsfnFlood);
  return exports;
}
