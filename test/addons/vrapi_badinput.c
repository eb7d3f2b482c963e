/* Bad input across the interface: every function with a null environment
   (status 1, nothing recorded) and every script-calling function while an
   exception is pending (status 10, the exception kept). */
#include "vrapi_table.h"

static void Noop(void* arg) {}
static void NoopFinalize(vrapi_env env, void* data, void* hint) {}
static void NoopExecute(vrapi_env env, void* data) {}
static void NoopAsyncHook(vrapi_async_cleanup_hook_handle h, void* arg) {}
static vrapi_value NoopCallback(vrapi_env env, vrapi_callback_info info) {
  return NULL;
}

#define NULL_ENV(call) expect("null env: " #call, (call), vrapi_invalid_arg)

static void NullEnvironment(vrapi_value v, vrapi_value fn) {
  vrapi_value r;
  bool b;
  void* p;
  size_t n;
  int32_t i32;
  uint32_t u32;
  int64_t i64;
  uint64_t u64;
  int sign;
  double d;
  vrapi_valuetype t;
  vrapi_ref ref = NULL;
  vrapi_handle_scope hs;
  vrapi_escapable_handle_scope es;
  vrapi_deferred deferred;
  vrapi_async_context ac;
  vrapi_callback_scope cs;
  vrapi_async_work work;
  vrapi_threadsafe_function tsfn;
  const char* text;
  const vrapi_extended_error_info* info;
  const vorn_api_version* version;
  struct uv_loop_s* loop;
  vrapi_typedarray_type tt;
  vrapi_type_tag tag = {1, 2};
  vrapi_property_descriptor desc = {"x", NULL, NULL, NULL, NULL, v, 0, NULL};
  char buf[4];
  char16_t wide[4];
  uint64_t words[1] = {1};
  vrapi_env env = NULL;

  NULL_ENV(vrapi_get_last_error_info(env, &info));
  NULL_ENV(vorn_api_get_module_file_name(env, &text));
  NULL_ENV(vrapi_get_undefined(env, &r));
  NULL_ENV(vrapi_get_null(env, &r));
  NULL_ENV(vrapi_get_global(env, &r));
  NULL_ENV(vrapi_get_boolean(env, true, &r));
  NULL_ENV(vrapi_create_object(env, &r));
  NULL_ENV(vrapi_create_array(env, &r));
  NULL_ENV(vrapi_create_array_with_length(env, 1, &r));
  NULL_ENV(vrapi_create_double(env, 1, &r));
  NULL_ENV(vrapi_create_int32(env, 1, &r));
  NULL_ENV(vrapi_create_uint32(env, 1, &r));
  NULL_ENV(vrapi_create_int64(env, 1, &r));
  NULL_ENV(vrapi_create_string_latin1(env, "a", 1, &r));
  NULL_ENV(vrapi_create_string_utf8(env, "a", 1, &r));
  NULL_ENV(vrapi_create_string_utf16(env, u"a", 1, &r));
  NULL_ENV(vorn_api_symbol_for(env, "a", 1, &r));
  NULL_ENV(vrapi_create_symbol(env, NULL, &r));
  NULL_ENV(vrapi_create_bigint_int64(env, 1, &r));
  NULL_ENV(vrapi_create_bigint_uint64(env, 1, &r));
  NULL_ENV(vrapi_create_bigint_words(env, 0, 1, words, &r));
  NULL_ENV(vrapi_typeof(env, v, &t));
  NULL_ENV(vrapi_get_value_double(env, v, &d));
  NULL_ENV(vrapi_get_value_int32(env, v, &i32));
  NULL_ENV(vrapi_get_value_uint32(env, v, &u32));
  NULL_ENV(vrapi_get_value_int64(env, v, &i64));
  NULL_ENV(vrapi_get_value_bool(env, v, &b));
  NULL_ENV(vrapi_get_value_bigint_int64(env, v, &i64, &b));
  NULL_ENV(vrapi_get_value_bigint_uint64(env, v, &u64, &b));
  NULL_ENV(vrapi_get_value_bigint_words(env, v, &sign, &n, &u64));
  NULL_ENV(vrapi_get_value_string_latin1(env, v, buf, 4, &n));
  NULL_ENV(vrapi_get_value_string_utf8(env, v, buf, 4, &n));
  NULL_ENV(vrapi_get_value_string_utf16(env, v, wide, 4, &n));
  NULL_ENV(vrapi_strict_equals(env, v, v, &b));
  NULL_ENV(vrapi_coerce_to_bool(env, v, &r));
  NULL_ENV(vrapi_coerce_to_number(env, v, &r));
  NULL_ENV(vrapi_coerce_to_string(env, v, &r));
  NULL_ENV(vrapi_coerce_to_object(env, v, &r));
  NULL_ENV(vrapi_set_property(env, v, v, v));
  NULL_ENV(vrapi_get_property(env, v, v, &r));
  NULL_ENV(vrapi_has_property(env, v, v, &b));
  NULL_ENV(vrapi_delete_property(env, v, v, &b));
  NULL_ENV(vrapi_has_own_property(env, v, v, &b));
  NULL_ENV(vrapi_set_named_property(env, v, "a", v));
  NULL_ENV(vrapi_get_named_property(env, v, "a", &r));
  NULL_ENV(vrapi_has_named_property(env, v, "a", &b));
  NULL_ENV(vrapi_set_element(env, v, 0, v));
  NULL_ENV(vrapi_get_element(env, v, 0, &r));
  NULL_ENV(vrapi_has_element(env, v, 0, &b));
  NULL_ENV(vrapi_delete_element(env, v, 0, &b));
  NULL_ENV(vrapi_get_all_property_names(env, v, vrapi_key_own_only,
                                        vrapi_key_all_properties,
                                        vrapi_key_keep_numbers, &r));
  NULL_ENV(vrapi_get_property_names(env, v, &r));
  NULL_ENV(vrapi_object_freeze(env, v));
  NULL_ENV(vrapi_object_seal(env, v));
  NULL_ENV(vrapi_get_prototype(env, v, &r));
  NULL_ENV(vrapi_instanceof(env, v, fn, &b));
  NULL_ENV(vrapi_is_array(env, v, &b));
  NULL_ENV(vrapi_get_array_length(env, v, &u32));
  NULL_ENV(vrapi_define_properties(env, v, 1, &desc));
  NULL_ENV(vrapi_define_class(env, "C", 1, NoopCallback, NULL, 0, NULL, &r));
  NULL_ENV(vrapi_create_function(env, "f", 1, NoopCallback, NULL, &r));
  NULL_ENV(vrapi_get_cb_info(env, (vrapi_callback_info)&b, &n, NULL, NULL, NULL));
  NULL_ENV(vrapi_get_new_target(env, (vrapi_callback_info)&b, &r));
  NULL_ENV(vrapi_call_function(env, v, fn, 0, NULL, &r));
  NULL_ENV(vrapi_new_instance(env, fn, 0, NULL, &r));
  NULL_ENV(vrapi_throw(env, v));
  NULL_ENV(vrapi_throw_error(env, NULL, "m"));
  NULL_ENV(vrapi_throw_type_error(env, NULL, "m"));
  NULL_ENV(vrapi_throw_range_error(env, NULL, "m"));
  NULL_ENV(vorn_api_throw_syntax_error(env, NULL, "m"));
  NULL_ENV(vrapi_create_error(env, NULL, v, &r));
  NULL_ENV(vrapi_create_type_error(env, NULL, v, &r));
  NULL_ENV(vrapi_create_range_error(env, NULL, v, &r));
  NULL_ENV(vorn_api_create_syntax_error(env, NULL, v, &r));
  NULL_ENV(vrapi_is_error(env, v, &b));
  NULL_ENV(vrapi_is_exception_pending(env, &b));
  NULL_ENV(vrapi_get_and_clear_last_exception(env, &r));
  NULL_ENV(vrapi_open_handle_scope(env, &hs));
  NULL_ENV(vrapi_close_handle_scope(env, (vrapi_handle_scope)&b));
  NULL_ENV(vrapi_open_escapable_handle_scope(env, &es));
  NULL_ENV(vrapi_close_escapable_handle_scope(env, (vrapi_escapable_handle_scope)&b));
  NULL_ENV(vrapi_escape_handle(env, (vrapi_escapable_handle_scope)&b, v, &r));
  NULL_ENV(vrapi_create_reference(env, v, 0, &ref));
  NULL_ENV(vrapi_delete_reference(env, (vrapi_ref)&b));
  NULL_ENV(vrapi_reference_ref(env, (vrapi_ref)&b, &u32));
  NULL_ENV(vrapi_reference_unref(env, (vrapi_ref)&b, &u32));
  NULL_ENV(vrapi_get_reference_value(env, (vrapi_ref)&b, &r));
  NULL_ENV(vrapi_create_external(env, NULL, NULL, NULL, &r));
  NULL_ENV(vrapi_get_value_external(env, v, &p));
  NULL_ENV(vrapi_wrap(env, v, NULL, NULL, NULL, NULL));
  NULL_ENV(vrapi_unwrap(env, v, &p));
  NULL_ENV(vrapi_remove_wrap(env, v, &p));
  NULL_ENV(vrapi_type_tag_object(env, v, &tag));
  NULL_ENV(vrapi_check_object_type_tag(env, v, &tag, &b));
  NULL_ENV(vrapi_add_finalizer(env, v, NULL, NoopFinalize, NULL, NULL));
  NULL_ENV(vrapi_get_version(env, &u32));
  NULL_ENV(vorn_api_get_vorn_version(env, &version));
  NULL_ENV(vrapi_create_buffer(env, 1, &p, &r));
  NULL_ENV(vrapi_create_external_buffer(env, 1, buf, NULL, NULL, &r));
  NULL_ENV(vrapi_create_buffer_copy(env, 1, buf, &p, &r));
  NULL_ENV(vrapi_is_buffer(env, v, &b));
  NULL_ENV(vrapi_get_buffer_info(env, v, &p, &n));
  NULL_ENV(vrapi_create_arraybuffer(env, 1, &p, &r));
  NULL_ENV(vrapi_create_external_arraybuffer(env, buf, 1, NULL, NULL, &r));
  NULL_ENV(vrapi_is_arraybuffer(env, v, &b));
  NULL_ENV(vrapi_get_arraybuffer_info(env, v, &p, &n));
  NULL_ENV(vrapi_detach_arraybuffer(env, v));
  NULL_ENV(vrapi_is_detached_arraybuffer(env, v, &b));
  NULL_ENV(vrapi_is_typedarray(env, v, &b));
  NULL_ENV(vrapi_create_typedarray(env, vrapi_int8_array, 1, v, 0, &r));
  NULL_ENV(vrapi_get_typedarray_info(env, v, &tt, &n, &p, &r, &n));
  NULL_ENV(vrapi_is_dataview(env, v, &b));
  NULL_ENV(vrapi_create_dataview(env, 1, v, 0, &r));
  NULL_ENV(vrapi_get_dataview_info(env, v, &n, &p, &r, &n));
  NULL_ENV(vrapi_create_promise(env, &deferred, &r));
  NULL_ENV(vrapi_resolve_deferred(env, (vrapi_deferred)&b, v));
  NULL_ENV(vrapi_reject_deferred(env, (vrapi_deferred)&b, v));
  NULL_ENV(vrapi_is_promise(env, v, &b));
  NULL_ENV(vrapi_create_date(env, 0, &r));
  NULL_ENV(vrapi_is_date(env, v, &b));
  NULL_ENV(vrapi_get_date_value(env, v, &d));
  NULL_ENV(vrapi_run_script(env, v, &r));
  NULL_ENV(vrapi_adjust_external_memory(env, 0, &i64));
  NULL_ENV(vrapi_set_instance_data(env, NULL, NULL, NULL));
  NULL_ENV(vrapi_get_instance_data(env, &p));
  NULL_ENV(vrapi_add_env_cleanup_hook(env, Noop, NULL));
  NULL_ENV(vrapi_remove_env_cleanup_hook(env, Noop, NULL));
  NULL_ENV(vrapi_add_async_cleanup_hook(env, NoopAsyncHook, NULL, NULL));
  NULL_ENV(vrapi_fatal_exception(env, v));
  NULL_ENV(vrapi_async_init(env, NULL, v, &ac));
  NULL_ENV(vrapi_async_destroy(env, (vrapi_async_context)&b));
  NULL_ENV(vrapi_open_callback_scope(env, NULL, (vrapi_async_context)&b, &cs));
  NULL_ENV(vrapi_close_callback_scope(env, (vrapi_callback_scope)&b));
  NULL_ENV(vrapi_make_callback(env, NULL, v, fn, 0, NULL, &r));
  NULL_ENV(vrapi_create_async_work(env, NULL, v, NoopExecute, NULL, NULL, &work));
  NULL_ENV(vrapi_delete_async_work(env, (vrapi_async_work)&b));
  NULL_ENV(vrapi_queue_async_work(env, (vrapi_async_work)&b));
  NULL_ENV(vrapi_cancel_async_work(env, (vrapi_async_work)&b));
  NULL_ENV(vrapi_get_uv_event_loop(env, &loop));
  NULL_ENV(vrapi_create_threadsafe_function(env, fn, NULL, v, 0, 1, NULL, NULL,
                                            NULL, NULL, &tsfn));
  (void)ref;
}

#define PENDING(call) expect("pending: " #call, (call), vrapi_pending_exception)

/* Script-calling functions refuse while an exception is pending; the
   exception is still the first one afterwards. */
static void Pending(vrapi_env env, vrapi_value obj, vrapi_value fn,
                    vrapi_value str) {
  vrapi_value r, ab, taken;
  vrapi_deferred deferred;
  vrapi_property_descriptor desc = {"x", NULL, NULL, NULL, NULL, str, 0, NULL};
  vrapi_type_tag tag = {1, 2};
  uint64_t words[1] = {1};
  bool b;
  double d;
  void* p;
  char buf[4];
  vrapi_create_arraybuffer(env, 8, NULL, &ab);
  vrapi_create_promise(env, &deferred, &r);
  vrapi_throw(env, Int(env, 99));

  PENDING(vrapi_throw(env, str));
  PENDING(vrapi_throw_error(env, NULL, "m"));
  PENDING(vrapi_strict_equals(env, str, str, &b));
  PENDING(vrapi_coerce_to_number(env, str, &r));
  PENDING(vrapi_coerce_to_string(env, str, &r));
  PENDING(vrapi_coerce_to_object(env, str, &r));
  PENDING(vrapi_create_bigint_words(env, 0, 1, words, &r));
  PENDING(vrapi_set_property(env, obj, str, str));
  PENDING(vrapi_get_property(env, obj, str, &r));
  PENDING(vrapi_has_property(env, obj, str, &b));
  PENDING(vrapi_delete_property(env, obj, str, &b));
  PENDING(vrapi_has_own_property(env, obj, str, &b));
  PENDING(vrapi_set_named_property(env, obj, "a", str));
  PENDING(vrapi_get_named_property(env, obj, "a", &r));
  PENDING(vrapi_has_named_property(env, obj, "a", &b));
  PENDING(vrapi_set_element(env, obj, 0, str));
  PENDING(vrapi_get_element(env, obj, 0, &r));
  PENDING(vrapi_has_element(env, obj, 0, &b));
  PENDING(vrapi_delete_element(env, obj, 0, &b));
  PENDING(vrapi_get_all_property_names(env, obj, vrapi_key_own_only,
                                       vrapi_key_all_properties,
                                       vrapi_key_keep_numbers, &r));
  PENDING(vrapi_get_property_names(env, obj, &r));
  PENDING(vrapi_object_freeze(env, obj));
  PENDING(vrapi_object_seal(env, obj));
  PENDING(vrapi_get_prototype(env, obj, &r));
  PENDING(vrapi_instanceof(env, obj, fn, &b));
  PENDING(vrapi_define_properties(env, obj, 1, &desc));
  PENDING(vrapi_define_class(env, "C", 1, NoopCallback, NULL, 0, NULL, &r));
  PENDING(vrapi_create_function(env, "f", 1, NoopCallback, NULL, &r));
  PENDING(vrapi_call_function(env, obj, fn, 0, NULL, &r));
  PENDING(vrapi_new_instance(env, fn, 0, NULL, &r));
  PENDING(vrapi_create_external(env, NULL, NULL, NULL, &r));
  PENDING(vrapi_wrap(env, obj, NULL, NULL, NULL, NULL));
  PENDING(vrapi_unwrap(env, obj, &p));
  PENDING(vrapi_remove_wrap(env, obj, &p));
  PENDING(vrapi_type_tag_object(env, obj, &tag));
  PENDING(vrapi_check_object_type_tag(env, obj, &tag, &b));
  PENDING(vrapi_add_finalizer(env, obj, NULL, NoopFinalize, NULL, NULL));
  PENDING(vrapi_create_buffer(env, 1, &p, &r));
  PENDING(vrapi_create_external_buffer(env, 1, buf, NULL, NULL, &r));
  PENDING(vrapi_create_buffer_copy(env, 1, buf, &p, &r));
  PENDING(vrapi_create_arraybuffer(env, 1, &p, &r));
  PENDING(vrapi_create_external_arraybuffer(env, buf, 1, NULL, NULL, &r));
  PENDING(vrapi_create_typedarray(env, vrapi_int8_array, 1, ab, 0, &r));
  PENDING(vrapi_create_dataview(env, 1, ab, 0, &r));
  PENDING(vrapi_create_promise(env, &deferred, &r));
  PENDING(vrapi_resolve_deferred(env, deferred, str));
  PENDING(vrapi_reject_deferred(env, deferred, str));
  PENDING(vrapi_create_date(env, 0, &r));
  PENDING(vrapi_get_date_value(env, str, &d));
  PENDING(vrapi_run_script(env, str, &r));
  PENDING(vrapi_fatal_exception(env, str));
  PENDING(vrapi_make_callback(env, NULL, obj, fn, 0, NULL, &r));

  vrapi_get_and_clear_last_exception(env, &taken);
  int32_t first = 0;
  vrapi_get_value_int32(env, taken, &first);
  expect("the first exception stays", first, 99);
  /* Not consumed by the refused calls. */
  expect("deferred still usable", vrapi_resolve_deferred(env, deferred, str), 0);
}

static vrapi_value Table(vrapi_env env, vrapi_callback_info info) {
  vrapi_value obj, fn, str;
  vrapi_create_object(env, &obj);
  vrapi_create_function(env, "f", VRAPI_AUTO_LENGTH, NoopCallback, NULL, &fn);
  str = Text(env, "s");
  NullEnvironment(str, fn);
  Pending(env, obj, fn, str);
  /* A null handle of the functions that take no environment. */
  expect("tsfn context, null", vrapi_get_threadsafe_function_context(NULL, NULL), 1);
  expect("tsfn acquire, null", vrapi_acquire_threadsafe_function(NULL), 1);
  expect("tsfn release, null", vrapi_release_threadsafe_function(NULL, vrapi_tsfn_release), 1);
  return Failures(env);
}

VRAPI_MODULE_INIT() {
  Export(env, exports, "table", Table);
  return exports;
}
