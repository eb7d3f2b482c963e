/* A C library whose record names no register function. The record's
   layout is spelled out here as a C add-on would. */
#include <stddef.h>
#include <stdint.h>

struct record {
  int32_t version;
  uint32_t flags;
  void* handle;
  const char* file;
  void* register_func;
  void* context_register_func;
  const char* name;
  void* priv;
  struct record* next;
};

extern void vorn_module_register(void* mod);

static struct record no_entry = {108, 0, NULL, __FILE__, NULL, NULL,
                                 "no_entry_point", NULL, NULL};

__attribute__((constructor)) static void register_record(void) {
  vorn_module_register(&no_entry);
}
