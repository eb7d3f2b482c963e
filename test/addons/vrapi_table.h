/* Shared by the table-running test add-ons: a record of failed
   expectations that the table function hands back to script as a text
   (empty when every call returned what it should). */
#ifndef VRAPI_TABLE_H_
#define VRAPI_TABLE_H_

#include <stdio.h>
#include <string.h>

#include "vorn_api.h"

static char failures[4096];

static inline void expect(const char* what, int got, int want) {
  if (got != want) {
    size_t used = strlen(failures);
    snprintf(failures + used, sizeof(failures) - used, "%s: %d (want %d); ",
             what, got, want);
  }
}

static inline void expect_true(const char* what, int holds) {
  expect(what, holds ? 1 : 0, 1);
}

static inline vrapi_value Text(vrapi_env env, const char* s) {
  vrapi_value v;
  vrapi_create_string_utf8(env, s, VRAPI_AUTO_LENGTH, &v);
  return v;
}

static inline vrapi_value Int(vrapi_env env, int i) {
  vrapi_value v;
  vrapi_create_int32(env, i, &v);
  return v;
}

static inline vrapi_value Undefined(vrapi_env env) {
  vrapi_value v;
  vrapi_get_undefined(env, &v);
  return v;
}

/* The first argument of the call, or undefined. */
static inline vrapi_value Arg(vrapi_env env, vrapi_callback_info info) {
  size_t argc = 1;
  vrapi_value arg = NULL;
  vrapi_get_cb_info(env, info, &argc, &arg, NULL, NULL);
  return arg;
}

/* The failures so far, as the table's result. */
static inline vrapi_value Failures(vrapi_env env) {
  vrapi_value v = Text(env, failures);
  failures[0] = '\0';
  return v;
}

static inline void Export(vrapi_env env, vrapi_value exports, const char* name,
                   vrapi_callback cb) {
  vrapi_value fn;
  vrapi_create_function(env, name, VRAPI_AUTO_LENGTH, cb, NULL, &fn);
  vrapi_set_named_property(env, exports, name, fn);
}

#endif /* VRAPI_TABLE_H_ */
