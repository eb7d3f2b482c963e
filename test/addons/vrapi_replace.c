/* An old-style stable-interface module record whose init returns a new
   value, which replaces module.exports. */
#include "vorn_api.h"

static vrapi_value Init(vrapi_env env, vrapi_value exports) {
  vrapi_value answer;
  vrapi_create_int32(env, 42, &answer);
  return answer;
}

static vrapi_module module_record = {1, 0, __FILE__, Init, "vrapi_replace",
                                     NULL, {0}};

__attribute__((constructor)) static void register_module(void) {
  vrapi_module_register(&module_record);
}
