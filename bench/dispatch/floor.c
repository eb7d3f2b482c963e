// The C floor of bench/dispatch: the least work that gives each callback
// its turn, timed around the operation against CLOCK_MONOTONIC; prints
// nanoseconds per callback.
//   floor immediate|timeout|queue|call N
// immediate: one uv_check_t per callback, each stopped by its callback;
// timeout: one uv_timer_t of 1 ms per callback (what setTimeout(fn, 0)
// asks for); queue: an array of function pointers drained in order;
// call: one indirect call per operation.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <uv.h>

static long count, target;
static double started, finished;

static double now_ns(void) {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1e9 + ts.tv_nsec;
}

static void done_one(void) {
  if (++count == target) finished = now_ns();
}

static void on_check(uv_check_t* handle) {
  uv_check_stop(handle);
  done_one();
}

static void on_timer(uv_timer_t* handle) {
  (void)handle;
  done_one();
}

// Handles stay on the loop's list until closed: close and free them all
// once the timed part is over.
static void on_close(uv_handle_t* handle) { free(handle); }
static void close_all(void** each, long n) {
  for (long i = 0; i < n; i++) uv_close(each[i], on_close);
  uv_run(uv_default_loop(), UV_RUN_DEFAULT);
  free(each);
}

static double run_immediate(long n) {
  count = 0;
  target = n;
  started = now_ns();
  // One allocation per callback, as a runtime makes one object per call.
  uv_check_t** each = malloc(n * sizeof(*each));
  for (long i = 0; i < n; i++) {
    each[i] = malloc(sizeof(uv_check_t));
    uv_check_init(uv_default_loop(), each[i]);
    uv_check_start(each[i], on_check);
  }
  // Check handles run right after the poll phase; NOWAIT polls without
  // blocking, as a runtime with immediates pending does.
  uv_run(uv_default_loop(), UV_RUN_NOWAIT);
  close_all((void**)each, n);
  return (finished - started) / n;
}

static double run_timeout(long n) {
  count = 0;
  target = n;
  started = now_ns();
  uv_timer_t** each = malloc(n * sizeof(*each));
  for (long i = 0; i < n; i++) {
    each[i] = malloc(sizeof(uv_timer_t));
    uv_timer_init(uv_default_loop(), each[i]);
    uv_timer_start(each[i], on_timer, 1, 0);
  }
  uv_run(uv_default_loop(), UV_RUN_DEFAULT);
  close_all((void**)each, n);
  return (finished - started) / n;
}

typedef void (*callback_fn)(void);
static void counted(void) { done_one(); }
static callback_fn volatile the_callback = counted;

static double run_queue(long n) {
  count = 0;
  target = n;
  started = now_ns();
  callback_fn* queue = malloc(n * sizeof(*queue));
  for (long i = 0; i < n; i++) queue[i] = the_callback;
  for (long i = 0; i < n; i++) queue[i]();
  free(queue);
  return (finished - started) / n;
}

static double run_call(long n) {
  count = 0;
  target = n;
  started = now_ns();
  for (long i = 0; i < n; i++) the_callback();
  return (finished - started) / n;
}

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: %s immediate|timeout|queue|call N\n", argv[0]);
    return 2;
  }
  long n = atol(argv[2]);
  double (*run)(long) = NULL;
  if (strcmp(argv[1], "immediate") == 0) run = run_immediate;
  else if (strcmp(argv[1], "timeout") == 0) run = run_timeout;
  else if (strcmp(argv[1], "queue") == 0) run = run_queue;
  else if (strcmp(argv[1], "call") == 0) run = run_call;
  if (run == NULL || n <= 0) {
    fprintf(stderr, "unknown case or count\n");
    return 2;
  }
  // A first pass warms what the second, timed one, uses, as the script
  // sides get one to compile their loops.
  run(n);
  printf("%.1f\n", run(n));
  return 0;
}
