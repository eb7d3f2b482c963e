/* The least a thread-safe function does: four threads push items into a
   mutex-guarded queue and wake the loop through a libuv async handle; the
   loop thread drains the queue. Prints the items delivered per second.
     tsfn_floor PER_THREAD */
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <uv.h>

#define THREADS 4

typedef struct Item {
  struct Item* next;
} Item;

static uv_async_t async;
static uv_mutex_t lock;
static Item* head;
static Item* tail;
static long per_thread;
static long delivered;
static int released;

static void* Producer(void* arg) {
  for (long i = 0; i < per_thread; i++) {
    Item* item = malloc(sizeof(*item));
    item->next = NULL;
    uv_mutex_lock(&lock);
    if (tail != NULL) tail->next = item; else head = item;
    tail = item;
    uv_mutex_unlock(&lock);
    uv_async_send(&async);
  }
  uv_mutex_lock(&lock);
  released++;
  uv_mutex_unlock(&lock);
  uv_async_send(&async);
  return NULL;
}

static void Drain(uv_async_t* handle) {
  for (;;) {
    uv_mutex_lock(&lock);
    Item* item = head;
    if (item != NULL) {
      head = item->next;
      if (head == NULL) tail = NULL;
    }
    int done = item == NULL && released == THREADS;
    uv_mutex_unlock(&lock);
    if (item == NULL) {
      if (done) uv_close((uv_handle_t*)handle, NULL);
      return;
    }
    delivered++;
    free(item);
  }
}

int main(int argc, char** argv) {
  pthread_t threads[THREADS];
  per_thread = argc > 1 ? atol(argv[1]) : 1000000;
  uv_mutex_init(&lock);
  uv_async_init(uv_default_loop(), &async, Drain);
  uint64_t start = uv_hrtime();
  for (int i = 0; i < THREADS; i++) pthread_create(&threads[i], NULL, Producer, NULL);
  uv_run(uv_default_loop(), UV_RUN_DEFAULT);
  uint64_t ns = uv_hrtime() - start;
  for (int i = 0; i < THREADS; i++) pthread_join(threads[i], NULL);
  printf("%.0f\n", delivered / (ns / 1e9));
  return 0;
}
