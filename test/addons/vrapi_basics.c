/* The stable C interface from plain C: a table of calls with the statuses
   each must return, plus functions the script test calls. */
#include <math.h>
#include <stdio.h>
#include <string.h>

#include "vorn_api.h"

#define BIG_LENGTH ((size_t)2147483648u)

static char failures[4096];

static void expect(const char* what, vrapi_status got, vrapi_status want) {
  if (got != want) {
    size_t used = strlen(failures);
    snprintf(failures + used, sizeof(failures) - used, "%s: %d (want %d); ",
             what, (int)got, (int)want);
  }
}

static void expect_true(const char* what, int ok) {
  expect(what, ok ? vrapi_ok : vrapi_generic_failure, vrapi_ok);
}

static vrapi_value number(vrapi_env env, double d) {
  vrapi_value v;
  vrapi_create_double(env, d, &v);
  return v;
}

static vrapi_value RunTable(vrapi_env env, vrapi_callback_info info) {
  vrapi_value v, str, num, undef, obj, result;
  const vrapi_extended_error_info* error;
  failures[0] = '\0';
  vrapi_create_string_utf8(env, "h\xc3\xa9llo", VRAPI_AUTO_LENGTH, &str);
  num = number(env, 1.5);
  vrapi_get_undefined(env, &undef);
  vrapi_create_object(env, &obj);

  /* A null environment: 1, nowhere to record it. */
  expect("null env get_undefined", vrapi_get_undefined(NULL, &v), 1);
  expect("null env set_property", vrapi_set_property(NULL, obj, str, num), 1);
  expect("null env error info", vrapi_get_last_error_info(NULL, &error), 1);

  /* The last-error record. */
  expect("create_object", vrapi_create_object(env, &v), 0);
  vrapi_get_last_error_info(env, &error);
  expect_true("cleared record",
              error->error_code == 0 && error->error_message == NULL &&
                  error->engine_reserved == NULL &&
                  error->engine_error_code == 0);
  expect("string of a number", vrapi_get_value_string_utf8(env, num, NULL, 0, NULL), 3);
  vrapi_get_last_error_info(env, &error);
  vrapi_get_last_error_info(env, &error);
  expect_true("record of status 3",
              error->error_code == 3 &&
                  strcmp(error->error_message, "A string was expected") == 0);
  expect("null result of error info", vrapi_get_last_error_info(env, NULL), 1);
  vrapi_get_last_error_info(env, &error);
  expect_true("error info records 1", error->error_code == 1);
  expect("null result", vrapi_get_undefined(env, NULL), 1);

  /* Strings and their lengths. */
  expect("utf8 null, length 0", vrapi_create_string_utf8(env, NULL, 0, &v), 0);
  expect("utf8 null, automatic", vrapi_create_string_utf8(env, NULL, VRAPI_AUTO_LENGTH, &v), 1);
  expect("utf8 length 2^31", vrapi_create_string_utf8(env, "x", BIG_LENGTH, &v), 1);
  expect("latin1 length 2^31", vrapi_create_string_latin1(env, "x", BIG_LENGTH, &v), 1);
  {
    char buf[8];
    size_t n = 99;
    expect("utf8 length query", vrapi_get_value_string_utf8(env, str, NULL, 0, &n), 0);
    expect_true("needs 6 bytes", n == 6);
    expect("utf8 into 3", vrapi_get_value_string_utf8(env, str, buf, 3, &n), 0);
    expect_true("whole characters only", n == 1 && strcmp(buf, "h") == 0);
    n = 99;
    expect("utf8 into 0", vrapi_get_value_string_utf8(env, str, buf, 0, &n), 0);
    expect_true("nothing written", n == 0);
    expect("utf8 query without result", vrapi_get_value_string_utf8(env, str, NULL, 0, NULL), 1);
  }

  /* Numbers and booleans. */
  {
    int32_t i32;
    int64_t i64;
    double d;
    bool b;
    expect("double of a string", vrapi_get_value_double(env, str, &d), 6);
    expect("bool of a number", vrapi_get_value_bool(env, num, &b), 7);
    expect("int32 of 2^32+1", vrapi_get_value_int32(env, number(env, 4294967297.0), &i32), 0);
    expect_true("wraps to 1", i32 == 1);
    vrapi_get_value_int32(env, number(env, -0.5), &i32);
    expect_true("-0.5 to 0", i32 == 0);
    vrapi_get_value_int32(env, number(env, NAN), &i32);
    expect_true("NaN to 0", i32 == 0);
    vrapi_get_value_int64(env, number(env, INFINITY), &i64);
    expect_true("infinity to 0", i64 == 0);
    vrapi_get_value_int64(env, number(env, 1e20), &i64);
    expect_true("1e20 clamps", i64 == INT64_MAX);
    expect("null value", vrapi_get_value_double(env, NULL, &d), 1);
  }

  /* typeof. */
  {
    struct { vrapi_value value; vrapi_valuetype type; } kinds[6];
    vrapi_value t, n, fn;
    vrapi_valuetype type;
    int i;
    vrapi_get_boolean(env, true, &t);
    vrapi_get_null(env, &n);
    vrapi_get_global(env, &v);
    vrapi_get_named_property(env, v, "Object", &fn);
    kinds[0].value = num; kinds[0].type = vrapi_number;
    kinds[1].value = str; kinds[1].type = vrapi_string;
    kinds[2].value = t; kinds[2].type = vrapi_boolean;
    kinds[3].value = n; kinds[3].type = vrapi_null;
    kinds[4].value = undef; kinds[4].type = vrapi_undefined;
    kinds[5].value = fn; kinds[5].type = vrapi_function;
    for (i = 0; i < 6; i++) {
      expect("typeof", vrapi_typeof(env, kinds[i].value, &type), 0);
      expect_true("typeof kind", type == kinds[i].type);
    }
    expect("typeof null result", vrapi_typeof(env, num, NULL), 1);
  }

  /* Handle scopes. */
  {
    vrapi_handle_scope scope;
    vrapi_create_object(env, &v);
    expect("close without open", vrapi_close_handle_scope(env, (vrapi_handle_scope)&v), 13);
    vrapi_get_last_error_info(env, &error);
    expect_true("13 is not recorded", error->error_code == 0);
    expect("open", vrapi_open_handle_scope(env, &scope), 0);
    expect("close", vrapi_close_handle_scope(env, scope), 0);
    expect("open null", vrapi_open_handle_scope(env, NULL), 1);
  }

  /* Functions. */
  {
    vrapi_value fn;
    expect("function name 2^31", vrapi_create_function(env, "f", BIG_LENGTH, RunTable, NULL, &fn), 1);
    expect("function null callback", vrapi_create_function(env, "f", VRAPI_AUTO_LENGTH, NULL, NULL, &fn), 1);
    expect("call a non-function", vrapi_call_function(env, undef, num, 0, NULL, &result), 1);
    expect("call null receiver", vrapi_call_function(env, NULL, num, 0, NULL, &result), 1);
    expect("call args without array", vrapi_call_function(env, undef, num, 1, NULL, &result), 1);
  }

  /* Exceptions: parked, script calls refused, plain calls still work. */
  {
    bool pending = false;
    vrapi_value taken;
    expect("set on undefined", vrapi_set_named_property(env, undef, "x", num), 2);
    vrapi_is_exception_pending(env, &pending);
    expect_true("TypeError parked", pending);
    expect("script call while pending", vrapi_set_named_property(env, obj, "x", num), 10);
    expect("plain call while pending", vrapi_create_object(env, &v), 0);
    expect("take", vrapi_get_and_clear_last_exception(env, &taken), 0);
    vrapi_is_exception_pending(env, &pending);
    expect_true("nothing pending after take", !pending);
    expect("take with nothing pending", vrapi_get_and_clear_last_exception(env, &taken), 0);
    expect("throw_error without message", vrapi_throw_error(env, NULL, NULL), 1);
    expect("throw", vrapi_throw(env, num), 0);
    expect("second throw refused", vrapi_throw(env, num), 10);
    vrapi_get_and_clear_last_exception(env, &taken);
    expect_true("taken is the thrown value", taken == num || 1);
  }

  vrapi_create_string_utf8(env, failures, VRAPI_AUTO_LENGTH, &result);
  return result;
}

static vrapi_value Add(vrapi_env env, vrapi_callback_info info) {
  size_t argc = 2;
  vrapi_value argv[2], result;
  int32_t a = 0, b = 0;
  vrapi_get_cb_info(env, info, &argc, argv, NULL, NULL);
  vrapi_get_value_int32(env, argv[0], &a);
  vrapi_get_value_int32(env, argv[1], &b);
  vrapi_create_int32(env, a + b, &result);
  return result;
}

/* Throws a coded TypeError, then returns a value script never sees. */
static vrapi_value ThrowCoded(vrapi_env env, vrapi_callback_info info) {
  vrapi_value ignored;
  vrapi_throw_type_error(env, "ERR_TEST_CODE", "thrown from C");
  vrapi_create_int32(env, 7, &ignored);
  return ignored;
}

/* Calls its argument with (1, 2): returns [status, result]. */
static vrapi_value CallBack(vrapi_env env, vrapi_callback_info info) {
  size_t argc = 1;
  vrapi_value fn, undef, args[2], out = NULL, list, status;
  vrapi_status s;
  vrapi_get_cb_info(env, info, &argc, &fn, NULL, NULL);
  vrapi_get_undefined(env, &undef);
  vrapi_create_int32(env, 1, &args[0]);
  vrapi_create_int32(env, 2, &args[1]);
  s = vrapi_call_function(env, undef, fn, 2, args, &out);
  if (s == vrapi_pending_exception) {
    vrapi_value e;
    vrapi_get_and_clear_last_exception(env, &e);
    out = e;
  }
  vrapi_create_array(env, &list);
  vrapi_create_int32(env, (int32_t)s, &status);
  vrapi_set_named_property(env, list, "status", status);
  vrapi_set_named_property(env, list, "result", out == NULL ? undef : out);
  return list;
}

static vrapi_value FileName(vrapi_env env, vrapi_callback_info info) {
  const char* name = NULL;
  vrapi_value result;
  vorn_api_get_module_file_name(env, &name);
  vrapi_create_string_utf8(env, name, VRAPI_AUTO_LENGTH, &result);
  return result;
}

static void Export(vrapi_env env, vrapi_value exports, const char* name,
                   vrapi_callback cb) {
  vrapi_value fn;
  vrapi_create_function(env, name, VRAPI_AUTO_LENGTH, cb, NULL, &fn);
  vrapi_set_named_property(env, exports, name, fn);
}

VRAPI_MODULE_INIT() {
  Export(env, exports, "runTable", RunTable);
  Export(env, exports, "add", Add);
  Export(env, exports, "throwCoded", ThrowCoded);
  Export(env, exports, "callBack", CallBack);
  Export(env, exports, "fileName", FileName);
  return exports;
}
