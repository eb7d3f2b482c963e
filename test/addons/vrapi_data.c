/* Buffers, array buffers, typed arrays, data views, promises, dates,
   scripts, finalizers, external memory, instance data and versions. */
#include <stdlib.h>

#include "vrapi_table.h"

static int external_freed;
static int finalized;
static int instance_finalized;
static char external_bytes[8] = "abcdefg";

static void FreeExternal(vrapi_env env, void* data, void* hint) {
  if (data == external_bytes && hint == &external_freed) external_freed++;
  printf("external freed\n");
  fflush(stdout);
}

static void CountFinalize(vrapi_env env, void* data, void* hint) {
  finalized++;
}

static void InstanceFinalize(vrapi_env env, void* data, void* hint) {
  /* Only the second instance data ever finalizes. */
  instance_finalized += (int)(size_t)data;
  printf("instance data finalized: %d (objects finalized: %d)\n",
         instance_finalized, finalized);
  fflush(stdout);
}

static vrapi_value BufferTable(vrapi_env env, vrapi_callback_info info) {
  vrapi_value buf, ab, ta, dv, v, num, got_ab;
  void* data;
  size_t n, offset;
  bool b;
  vrapi_typedarray_type type;
  num = Int(env, 1);

  expect("buffer", vrapi_create_buffer(env, 4, &data, &buf), 0);
  expect_true("buffer data", data != NULL);
  expect("buffer, null result", vrapi_create_buffer(env, 4, &data, NULL), 1);
  expect("buffer beyond the limit", vrapi_create_buffer(env, SIZE_MAX, &data, &v), 9);
  expect_true("its error pending", (vrapi_is_exception_pending(env, &b), b));
  vrapi_get_and_clear_last_exception(env, &v);
  expect("arraybuffer beyond the limit",
         vrapi_create_arraybuffer(env, SIZE_MAX, &data, &v), 1);
  expect("copy", vrapi_create_buffer_copy(env, 3, "xyz", &data, &buf), 0);
  expect_true("copied", memcmp(data, "xyz", 3) == 0);
  expect("buffer info", vrapi_get_buffer_info(env, buf, &data, &n), 0);
  expect_true("info", n == 3 && memcmp(data, "xyz", 3) == 0);
  expect("info of a number", vrapi_get_buffer_info(env, num, &data, &n), 1);
  expect("is_buffer", vrapi_is_buffer(env, buf, &b), 0);
  expect_true("a buffer", b);

  expect("arraybuffer", vrapi_create_arraybuffer(env, 16, &data, &ab), 0);
  expect_true("zero-filled", ((char*)data)[15] == 0);
  vrapi_is_buffer(env, ab, &b);
  expect("arraybuffer is no buffer", b, 0);
  expect("arraybuffer info", vrapi_get_arraybuffer_info(env, ab, NULL, &n), 0);
  expect("16 bytes", (int)n, 16);
  expect("arraybuffer info of a buffer", vrapi_get_arraybuffer_info(env, buf, NULL, &n), 1);

  /* Typed arrays: types, alignment and length. */
  expect("int16 at 1", vrapi_create_typedarray(env, vrapi_int16_array, 1, ab, 1, &ta), 9);
  vrapi_get_and_clear_last_exception(env, &v);
  vrapi_get_named_property(env, v, "code", &v);
  {
    char code[64];
    vrapi_get_value_string_utf8(env, v, code, sizeof(code), NULL);
    expect_true("alignment code",
                strcmp(code, "ERR_VRAPI_INVALID_TYPEDARRAY_ALIGNMENT") == 0);
  }
  expect("int16 to the end",
         vrapi_create_typedarray(env, vrapi_int16_array, 7, ab, 2, &ta), 0);
  expect("int16 past the end",
         vrapi_create_typedarray(env, vrapi_int16_array, 8, ab, 2, &ta), 9);
  vrapi_get_and_clear_last_exception(env, &v);
  expect("length wrapping around",
         vrapi_create_typedarray(env, vrapi_float64_array, SIZE_MAX / 4, ab, 8, &ta), 9);
  vrapi_get_and_clear_last_exception(env, &v);
  expect("uint8 clamped at 3",
         vrapi_create_typedarray(env, vrapi_uint8_clamped_array, 2, ab, 3, &ta), 0);
  expect("type 11", vrapi_create_typedarray(env, (vrapi_typedarray_type)11, 1, ab, 0, &ta), 1);
  expect("type -1", vrapi_create_typedarray(env, (vrapi_typedarray_type)-1, 1, ab, 0, &ta), 1);
  expect("nothing pending", (vrapi_is_exception_pending(env, &b), b), 0);
  expect("on a buffer", vrapi_create_typedarray(env, vrapi_int8_array, 1, buf, 0, &ta), 1);
  vrapi_create_typedarray(env, vrapi_float64_array, 1, ab, 8, &ta);
  expect("typedarray info", vrapi_get_typedarray_info(env, ta, &type, &n, &data, &got_ab, &offset), 0);
  expect_true("info fields", type == vrapi_float64_array && n == 1 && offset == 8);
  expect_true("same buffer", (vrapi_strict_equals(env, got_ab, ab, &b), b));
  vrapi_is_buffer(env, ta, &b);
  expect_true("float64 array is a buffer", b);
  expect("info of an arraybuffer", vrapi_get_typedarray_info(env, ab, &type, NULL, NULL, NULL, NULL), 1);

  /* Data views. */
  expect("dataview to the end", vrapi_create_dataview(env, 12, ab, 4, &dv), 0);
  expect("dataview past the end", vrapi_create_dataview(env, 13, ab, 4, &v), 10);
  vrapi_get_and_clear_last_exception(env, &v);
  vrapi_get_named_property(env, v, "code", &v);
  {
    char code[64];
    vrapi_get_value_string_utf8(env, v, code, sizeof(code), NULL);
    expect_true("dataview code", strcmp(code, "ERR_VRAPI_INVALID_DATAVIEW_ARGS") == 0);
  }
  expect("dataview info", vrapi_get_dataview_info(env, dv, &n, NULL, NULL, &offset), 0);
  expect_true("dataview fields", n == 12 && offset == 4);
  vrapi_is_dataview(env, dv, &b);
  expect_true("is a dataview", b);
  vrapi_is_buffer(env, dv, &b);
  expect_true("dataview is a buffer", b);

  /* Detaching. */
  expect("detach a typed array", vrapi_detach_arraybuffer(env, ta), 19);
  expect("detach", vrapi_detach_arraybuffer(env, ab), 0);
  vrapi_is_detached_arraybuffer(env, ab, &b);
  expect_true("detached", b);
  vrapi_get_typedarray_info(env, ta, NULL, &n, NULL, NULL, NULL);
  expect("length 0 once detached", (int)n, 0);
  vrapi_is_detached_arraybuffer(env, num, &b);
  expect("number is not detached", b, 0);
  vrapi_set_named_property(env, Arg(env, info), "view", dv);
  return Failures(env);
}

static vrapi_value External(vrapi_env env, vrapi_callback_info info) {
  vrapi_value buf;
  vrapi_create_external_buffer(env, 7, external_bytes, FreeExternal,
                               &external_freed, &buf);
  return buf;
}

static vrapi_value ExternalArrayBuffer(vrapi_env env, vrapi_callback_info info) {
  vrapi_value ab;
  vrapi_create_external_arraybuffer(env, external_bytes, 7, FreeExternal,
                                    &external_freed, &ab);
  return ab;
}

static vrapi_value NotDetachable(vrapi_env env, vrapi_callback_info info) {
  return Int(env, vrapi_detach_arraybuffer(env, Arg(env, info)));
}

static vrapi_value Counts(vrapi_env env, vrapi_callback_info info) {
  vrapi_value arr;
  vrapi_create_array(env, &arr);
  vrapi_set_element(env, arr, 0, Int(env, external_freed));
  vrapi_set_element(env, arr, 1, Int(env, finalized));
  vrapi_set_element(env, arr, 2, Int(env, instance_finalized));
  return arr;
}

static vrapi_deferred pending;

static vrapi_value MiscTable(vrapi_env env, vrapi_callback_info info) {
  vrapi_value promise, v, date, num, out;
  double d;
  bool b;
  int64_t total, before;
  void* data;
  const vorn_api_version* version;
  const vorn_api_version* again;
  num = Int(env, 4);
  out = Arg(env, info);

  expect("promise", vrapi_create_promise(env, &pending, &promise), 0);
  expect("resolve with null", vrapi_resolve_deferred(env, pending, NULL), 1);
  expect("resolve", vrapi_resolve_deferred(env, pending, num), 0);
  vrapi_is_promise(env, promise, &b);
  expect_true("is a promise", b);
  vrapi_set_named_property(env, out, "resolved", promise);
  vrapi_create_promise(env, &pending, &promise);
  vrapi_reject_deferred(env, pending, Text(env, "no"));
  vrapi_set_named_property(env, out, "rejected", promise);
  expect("promise, null deferred", vrapi_create_promise(env, NULL, &promise), 1);

  expect("date", vrapi_create_date(env, 86400000.5, &date), 0);
  vrapi_is_date(env, date, &b);
  expect_true("is a date", b);
  expect("date value", vrapi_get_date_value(env, date, &d), 0);
  expect_true("time value", d == 86400000);
  expect("date value of a number", vrapi_get_date_value(env, num, &d), 18);
  vrapi_set_named_property(env, out, "date", date);

  expect("script", vrapi_run_script(env, Text(env, "6 * 7"), &v), 0);
  expect("completion 42", (vrapi_get_value_double(env, v, &d), (int)d), 42);
  expect("script of a number", vrapi_run_script(env, num, &v), 3);
  expect("script that does not parse", vrapi_run_script(env, Text(env, "1 +"), &v), 9);
  expect("syntax error pending", (vrapi_is_exception_pending(env, &b), b), 1);
  vrapi_get_and_clear_last_exception(env, &v);
  vrapi_set_named_property(env, out, "syntax", v);
  expect("script that throws", vrapi_run_script(env, Text(env, "throw 5"), &v), 9);
  vrapi_get_and_clear_last_exception(env, &v);
  expect("thrown value", (vrapi_get_value_double(env, v, &d), (int)d), 5);

  expect("finalizer on a number", vrapi_add_finalizer(env, num, NULL, CountFinalize, NULL, NULL), 1);
  vrapi_create_object(env, &v);
  expect("finalizer without callback", vrapi_add_finalizer(env, v, NULL, NULL, NULL, NULL), 1);

  expect("memory", vrapi_adjust_external_memory(env, 1 << 20, &before), 0);
  vrapi_adjust_external_memory(env, -(1 << 20), &total);
  expect_true("lowered", total == before - (1 << 20));
  expect("memory, null result", vrapi_adjust_external_memory(env, 1, NULL), 1);

  expect("instance data before set", vrapi_get_instance_data(env, &data), 0);
  expect_true("null before set", data == NULL);
  vrapi_set_instance_data(env, (void*)(size_t)100, InstanceFinalize, NULL);
  vrapi_set_instance_data(env, (void*)(size_t)1, InstanceFinalize, NULL);
  vrapi_get_instance_data(env, &data);
  expect("second data", (int)(size_t)data, 1);

  expect("vorn version", vorn_api_get_vorn_version(env, &version), 0);
  vorn_api_get_vorn_version(env, &again);
  expect_true("one record", version == again && strcmp(version->release, "vorn") == 0);
  vrapi_set_named_property(env, out, "major", Int(env, (int)version->major));
  vrapi_set_named_property(env, out, "minor", Int(env, (int)version->minor));
  vrapi_set_named_property(env, out, "patch", Int(env, (int)version->patch));
  return Failures(env);
}

/* Finalizers on objects: self-deleting without a result, owned with one. */
static vrapi_ref owned;

static vrapi_value Finalize(vrapi_env env, vrapi_callback_info info) {
  vrapi_value obj;
  vrapi_create_object(env, &obj);
  vrapi_add_finalizer(env, obj, NULL, CountFinalize, NULL, NULL);
  vrapi_create_object(env, &obj);
  vrapi_add_finalizer(env, obj, NULL, CountFinalize, NULL, &owned);
  return NULL;
}

static vrapi_value DeleteOwned(vrapi_env env, vrapi_callback_info info) {
  return Int(env, vrapi_delete_reference(env, owned));
}

VRAPI_MODULE_INIT() {
  Export(env, exports, "bufferTable", BufferTable);
  Export(env, exports, "external", External);
  Export(env, exports, "externalArrayBuffer", ExternalArrayBuffer);
  Export(env, exports, "notDetachable", NotDetachable);
  Export(env, exports, "counts", Counts);
  Export(env, exports, "miscTable", MiscTable);
  Export(env, exports, "finalize", Finalize);
  Export(env, exports, "deleteOwned", DeleteOwned);
  return exports;
}
