/* The stable C add-on interface of vorn. An add-on built against this
   header alone (a plain `cc -shared`) keeps working across runtime
   versions: it sees only opaque handles, status codes and C functions. */
#ifndef VORN_API_H_
#define VORN_API_H_

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>
#ifndef __cplusplus
#include <uchar.h>
#endif

#define VRAPI_VERSION 8
#define VRAPI_AUTO_LENGTH SIZE_MAX

#ifdef __cplusplus
#define VRAPI_EXTERN extern "C" __attribute__((visibility("default")))
#else
#define VRAPI_EXTERN __attribute__((visibility("default")))
#endif

typedef struct vrapi_env__* vrapi_env;
typedef struct vrapi_value__* vrapi_value;
typedef struct vrapi_ref__* vrapi_ref;
typedef struct vrapi_handle_scope__* vrapi_handle_scope;
typedef struct vrapi_escapable_handle_scope__* vrapi_escapable_handle_scope;
typedef struct vrapi_callback_info__* vrapi_callback_info;
typedef struct vrapi_deferred__* vrapi_deferred;
typedef struct vrapi_async_cleanup_hook_handle__* vrapi_async_cleanup_hook_handle;
typedef struct vrapi_async_context__* vrapi_async_context;
typedef struct vrapi_callback_scope__* vrapi_callback_scope;
typedef struct vrapi_async_work__* vrapi_async_work;
typedef struct vrapi_threadsafe_function__* vrapi_threadsafe_function;
struct uv_loop_s;

typedef enum {
  vrapi_ok,
  vrapi_invalid_arg,
  vrapi_object_expected,
  vrapi_string_expected,
  vrapi_name_expected,
  vrapi_function_expected,
  vrapi_number_expected,
  vrapi_boolean_expected,
  vrapi_array_expected,
  vrapi_generic_failure,
  vrapi_pending_exception,
  vrapi_cancelled,
  vrapi_escape_called_twice,
  vrapi_handle_scope_mismatch,
  vrapi_callback_scope_mismatch,
  vrapi_queue_full,
  vrapi_closing,
  vrapi_bigint_expected,
  vrapi_date_expected,
  vrapi_arraybuffer_expected,
  vrapi_detachable_arraybuffer_expected,
  vrapi_would_deadlock,
  vrapi_no_external_buffers_allowed
} vrapi_status;

typedef enum {
  vrapi_undefined,
  vrapi_null,
  vrapi_boolean,
  vrapi_number,
  vrapi_string,
  vrapi_symbol,
  vrapi_object,
  vrapi_function,
  vrapi_external,
  vrapi_bigint
} vrapi_valuetype;

typedef struct {
  const char* error_message;
  void* engine_reserved;
  uint32_t engine_error_code;
  vrapi_status error_code;
} vrapi_extended_error_info;

typedef vrapi_value (*vrapi_callback)(vrapi_env env, vrapi_callback_info info);
typedef void (*vrapi_finalize)(vrapi_env env, void* data, void* hint);
typedef void (*vrapi_cleanup_hook)(void* arg);
typedef void (*vrapi_async_cleanup_hook)(vrapi_async_cleanup_hook_handle handle,
                                         void* data);
typedef void (*vrapi_async_execute_callback)(vrapi_env env, void* data);
typedef void (*vrapi_async_complete_callback)(vrapi_env env,
                                              vrapi_status status, void* data);
/* Called on the loop thread for each item; env and js_callback are null
   when the function is closing and the item is only handed back. */
typedef void (*vrapi_threadsafe_function_call_js)(vrapi_env env,
                                                  vrapi_value js_callback,
                                                  void* context, void* data);

typedef enum {
  vrapi_tsfn_release,
  vrapi_tsfn_abort
} vrapi_threadsafe_function_release_mode;

typedef enum {
  vrapi_tsfn_nonblocking,
  vrapi_tsfn_blocking
} vrapi_threadsafe_function_call_mode;

typedef enum {
  vrapi_default = 0,
  vrapi_writable = 1 << 0,
  vrapi_enumerable = 1 << 1,
  vrapi_configurable = 1 << 2,
  vrapi_static = 1 << 10
} vrapi_property_attributes;

typedef struct {
  const char* utf8name;
  vrapi_value name;
  vrapi_callback method;
  vrapi_callback getter;
  vrapi_callback setter;
  vrapi_value value;
  vrapi_property_attributes attributes;
  void* data;
} vrapi_property_descriptor;

typedef struct {
  uint64_t lower;
  uint64_t upper;
} vrapi_type_tag;

typedef enum {
  vrapi_int8_array,
  vrapi_uint8_array,
  vrapi_uint8_clamped_array,
  vrapi_int16_array,
  vrapi_uint16_array,
  vrapi_int32_array,
  vrapi_uint32_array,
  vrapi_float32_array,
  vrapi_float64_array,
  vrapi_bigint64_array,
  vrapi_biguint64_array
} vrapi_typedarray_type;

/* The runtime's version; a static record the add-on must not change. */
typedef struct {
  uint32_t major;
  uint32_t minor;
  uint32_t patch;
  const char* release;
} vorn_api_version;

typedef enum {
  vrapi_key_include_prototypes,
  vrapi_key_own_only
} vrapi_key_collection_mode;

typedef enum {
  vrapi_key_all_properties = 0,
  vrapi_key_writable = 1,
  vrapi_key_enumerable = 1 << 1,
  vrapi_key_configurable = 1 << 2,
  vrapi_key_skip_strings = 1 << 3,
  vrapi_key_skip_symbols = 1 << 4
} vrapi_key_filter;

typedef enum {
  vrapi_key_keep_numbers,
  vrapi_key_numbers_to_strings
} vrapi_key_conversion;

typedef vrapi_value (*vrapi_addon_register_func)(vrapi_env env,
                                                 vrapi_value exports);

typedef struct vrapi_module {
  int nm_version;
  unsigned int nm_flags;
  const char* nm_filename;
  vrapi_addon_register_func nm_register_func;
  const char* nm_modname;
  void* nm_priv;
  void* reserved[4];
} vrapi_module;

/* The entry an add-on exports; run for every load of the library. An
   add-on may ignore either argument without a warning. */
#define VRAPI_MODULE_INIT()                                                \
  VRAPI_EXTERN vrapi_value vrapi_register_module_v1(vrapi_env env,        \
                                                    vrapi_value exports); \
  vrapi_value vrapi_register_module_v1(                                    \
      vrapi_env env __attribute__((unused)),                               \
      vrapi_value exports __attribute__((unused)))

/* Environment and errors. */
VRAPI_EXTERN vrapi_status vrapi_get_last_error_info(
    vrapi_env env, const vrapi_extended_error_info** result);
VRAPI_EXTERN void vrapi_module_register(vrapi_module* mod);
VRAPI_EXTERN __attribute__((noreturn)) void vrapi_fatal_error(
    const char* location, size_t location_len, const char* message,
    size_t message_len);
VRAPI_EXTERN vrapi_status vorn_api_get_module_file_name(vrapi_env env,
                                                        const char** result);

/* Values. */
VRAPI_EXTERN vrapi_status vrapi_get_undefined(vrapi_env env, vrapi_value* result);
VRAPI_EXTERN vrapi_status vrapi_get_null(vrapi_env env, vrapi_value* result);
VRAPI_EXTERN vrapi_status vrapi_get_global(vrapi_env env, vrapi_value* result);
VRAPI_EXTERN vrapi_status vrapi_get_boolean(vrapi_env env, bool value,
                                            vrapi_value* result);
VRAPI_EXTERN vrapi_status vrapi_create_object(vrapi_env env, vrapi_value* result);
VRAPI_EXTERN vrapi_status vrapi_create_array(vrapi_env env, vrapi_value* result);
VRAPI_EXTERN vrapi_status vrapi_create_double(vrapi_env env, double value,
                                              vrapi_value* result);
VRAPI_EXTERN vrapi_status vrapi_create_int32(vrapi_env env, int32_t value,
                                             vrapi_value* result);
VRAPI_EXTERN vrapi_status vrapi_create_uint32(vrapi_env env, uint32_t value,
                                              vrapi_value* result);
VRAPI_EXTERN vrapi_status vrapi_create_int64(vrapi_env env, int64_t value,
                                             vrapi_value* result);
VRAPI_EXTERN vrapi_status vrapi_create_string_latin1(vrapi_env env,
                                                     const char* str,
                                                     size_t length,
                                                     vrapi_value* result);
VRAPI_EXTERN vrapi_status vrapi_create_string_utf8(vrapi_env env,
                                                   const char* str,
                                                   size_t length,
                                                   vrapi_value* result);
VRAPI_EXTERN vrapi_status vrapi_typeof(vrapi_env env, vrapi_value value,
                                       vrapi_valuetype* result);
VRAPI_EXTERN vrapi_status vrapi_get_value_double(vrapi_env env,
                                                 vrapi_value value,
                                                 double* result);
VRAPI_EXTERN vrapi_status vrapi_get_value_int32(vrapi_env env,
                                                vrapi_value value,
                                                int32_t* result);
VRAPI_EXTERN vrapi_status vrapi_get_value_uint32(vrapi_env env,
                                                 vrapi_value value,
                                                 uint32_t* result);
VRAPI_EXTERN vrapi_status vrapi_get_value_int64(vrapi_env env,
                                                vrapi_value value,
                                                int64_t* result);
VRAPI_EXTERN vrapi_status vrapi_get_value_bool(vrapi_env env,
                                               vrapi_value value,
                                               bool* result);
VRAPI_EXTERN vrapi_status vrapi_get_value_string_utf8(vrapi_env env,
                                                      vrapi_value value,
                                                      char* buf,
                                                      size_t bufsize,
                                                      size_t* result);

/* Objects and properties. */
VRAPI_EXTERN vrapi_status vrapi_set_property(vrapi_env env, vrapi_value object,
                                             vrapi_value key,
                                             vrapi_value value);
VRAPI_EXTERN vrapi_status vrapi_get_property(vrapi_env env, vrapi_value object,
                                             vrapi_value key,
                                             vrapi_value* result);
VRAPI_EXTERN vrapi_status vrapi_set_named_property(vrapi_env env,
                                                   vrapi_value object,
                                                   const char* utf8name,
                                                   vrapi_value value);
VRAPI_EXTERN vrapi_status vrapi_get_named_property(vrapi_env env,
                                                   vrapi_value object,
                                                   const char* utf8name,
                                                   vrapi_value* result);

/* Functions. */
VRAPI_EXTERN vrapi_status vrapi_create_function(vrapi_env env,
                                                const char* utf8name,
                                                size_t length,
                                                vrapi_callback cb, void* data,
                                                vrapi_value* result);
VRAPI_EXTERN vrapi_status vrapi_get_cb_info(vrapi_env env,
                                            vrapi_callback_info cbinfo,
                                            size_t* argc, vrapi_value* argv,
                                            vrapi_value* this_arg,
                                            void** data);
VRAPI_EXTERN vrapi_status vrapi_call_function(vrapi_env env, vrapi_value recv,
                                              vrapi_value func, size_t argc,
                                              const vrapi_value* argv,
                                              vrapi_value* result);

/* Errors and exceptions. */
VRAPI_EXTERN vrapi_status vrapi_throw(vrapi_env env, vrapi_value error);
VRAPI_EXTERN vrapi_status vrapi_throw_error(vrapi_env env, const char* code,
                                            const char* msg);
VRAPI_EXTERN vrapi_status vrapi_throw_type_error(vrapi_env env,
                                                 const char* code,
                                                 const char* msg);
VRAPI_EXTERN vrapi_status vrapi_throw_range_error(vrapi_env env,
                                                  const char* code,
                                                  const char* msg);
VRAPI_EXTERN vrapi_status vrapi_is_exception_pending(vrapi_env env,
                                                     bool* result);
VRAPI_EXTERN vrapi_status vrapi_get_and_clear_last_exception(
    vrapi_env env, vrapi_value* result);

/* Handle scopes. */
VRAPI_EXTERN vrapi_status vrapi_open_handle_scope(vrapi_env env,
                                                  vrapi_handle_scope* result);
VRAPI_EXTERN vrapi_status vrapi_close_handle_scope(vrapi_env env,
                                                   vrapi_handle_scope scope);

/* References and finalizers. */
VRAPI_EXTERN vrapi_status vrapi_create_reference(vrapi_env env,
                                                 vrapi_value value,
                                                 uint32_t initial_refcount,
                                                 vrapi_ref* result);
VRAPI_EXTERN vrapi_status vrapi_delete_reference(vrapi_env env, vrapi_ref ref);
VRAPI_EXTERN vrapi_status vrapi_reference_ref(vrapi_env env, vrapi_ref ref,
                                              uint32_t* result);
VRAPI_EXTERN vrapi_status vrapi_reference_unref(vrapi_env env, vrapi_ref ref,
                                                uint32_t* result);
VRAPI_EXTERN vrapi_status vrapi_get_reference_value(vrapi_env env,
                                                    vrapi_ref ref,
                                                    vrapi_value* result);

/* Externals and wrapping. */
VRAPI_EXTERN vrapi_status vrapi_create_external(vrapi_env env, void* data,
                                                vrapi_finalize finalize_cb,
                                                void* finalize_hint,
                                                vrapi_value* result);
VRAPI_EXTERN vrapi_status vrapi_get_value_external(vrapi_env env,
                                                   vrapi_value value,
                                                   void** result);
VRAPI_EXTERN vrapi_status vrapi_wrap(vrapi_env env, vrapi_value js_object,
                                     void* native_object,
                                     vrapi_finalize finalize_cb,
                                     void* finalize_hint, vrapi_ref* result);
VRAPI_EXTERN vrapi_status vrapi_unwrap(vrapi_env env, vrapi_value js_object,
                                       void** result);
VRAPI_EXTERN vrapi_status vrapi_remove_wrap(vrapi_env env,
                                            vrapi_value js_object,
                                            void** result);

/* More values, objects, functions and errors. */
VRAPI_EXTERN vrapi_status vrapi_get_version(vrapi_env env, uint32_t* result);
VRAPI_EXTERN vrapi_status vrapi_create_symbol(vrapi_env env,
                                              vrapi_value description,
                                              vrapi_value* result);
VRAPI_EXTERN vrapi_status vrapi_strict_equals(vrapi_env env, vrapi_value lhs,
                                              vrapi_value rhs, bool* result);
VRAPI_EXTERN vrapi_status vrapi_is_array(vrapi_env env, vrapi_value value,
                                         bool* result);
VRAPI_EXTERN vrapi_status vrapi_get_array_length(vrapi_env env,
                                                 vrapi_value value,
                                                 uint32_t* result);
VRAPI_EXTERN vrapi_status vrapi_is_error(vrapi_env env, vrapi_value value,
                                         bool* result);
VRAPI_EXTERN vrapi_status vrapi_has_named_property(vrapi_env env,
                                                   vrapi_value object,
                                                   const char* utf8name,
                                                   bool* result);
VRAPI_EXTERN vrapi_status vrapi_set_element(vrapi_env env, vrapi_value object,
                                            uint32_t index, vrapi_value value);
VRAPI_EXTERN vrapi_status vrapi_get_element(vrapi_env env, vrapi_value object,
                                            uint32_t index,
                                            vrapi_value* result);
VRAPI_EXTERN vrapi_status vrapi_get_new_target(vrapi_env env,
                                               vrapi_callback_info cbinfo,
                                               vrapi_value* result);
VRAPI_EXTERN vrapi_status vrapi_new_instance(vrapi_env env,
                                             vrapi_value constructor,
                                             size_t argc,
                                             const vrapi_value* argv,
                                             vrapi_value* result);
VRAPI_EXTERN vrapi_status vrapi_coerce_to_bool(vrapi_env env, vrapi_value value,
                                               vrapi_value* result);
VRAPI_EXTERN vrapi_status vrapi_coerce_to_number(vrapi_env env,
                                                 vrapi_value value,
                                                 vrapi_value* result);
VRAPI_EXTERN vrapi_status vrapi_coerce_to_string(vrapi_env env,
                                                 vrapi_value value,
                                                 vrapi_value* result);
VRAPI_EXTERN vrapi_status vrapi_coerce_to_object(vrapi_env env,
                                                 vrapi_value value,
                                                 vrapi_value* result);
VRAPI_EXTERN vrapi_status vrapi_create_error(vrapi_env env, vrapi_value code,
                                             vrapi_value msg,
                                             vrapi_value* result);
VRAPI_EXTERN vrapi_status vrapi_create_type_error(vrapi_env env,
                                                  vrapi_value code,
                                                  vrapi_value msg,
                                                  vrapi_value* result);
VRAPI_EXTERN vrapi_status vrapi_create_range_error(vrapi_env env,
                                                   vrapi_value code,
                                                   vrapi_value msg,
                                                   vrapi_value* result);

/* Strings, BigInts and symbols. */
VRAPI_EXTERN vrapi_status vrapi_create_array_with_length(vrapi_env env,
                                                         size_t length,
                                                         vrapi_value* result);
VRAPI_EXTERN vrapi_status vrapi_create_string_utf16(vrapi_env env,
                                                    const char16_t* str,
                                                    size_t length,
                                                    vrapi_value* result);
VRAPI_EXTERN vrapi_status vrapi_get_value_string_latin1(vrapi_env env,
                                                        vrapi_value value,
                                                        char* buf,
                                                        size_t bufsize,
                                                        size_t* result);
VRAPI_EXTERN vrapi_status vrapi_get_value_string_utf16(vrapi_env env,
                                                       vrapi_value value,
                                                       char16_t* buf,
                                                       size_t bufsize,
                                                       size_t* result);
VRAPI_EXTERN vrapi_status vorn_api_symbol_for(vrapi_env env,
                                              const char* utf8description,
                                              size_t length,
                                              vrapi_value* result);
VRAPI_EXTERN vrapi_status vrapi_create_bigint_int64(vrapi_env env,
                                                    int64_t value,
                                                    vrapi_value* result);
VRAPI_EXTERN vrapi_status vrapi_create_bigint_uint64(vrapi_env env,
                                                     uint64_t value,
                                                     vrapi_value* result);
VRAPI_EXTERN vrapi_status vrapi_create_bigint_words(vrapi_env env,
                                                    int sign_bit,
                                                    size_t word_count,
                                                    const uint64_t* words,
                                                    vrapi_value* result);
VRAPI_EXTERN vrapi_status vrapi_get_value_bigint_int64(vrapi_env env,
                                                       vrapi_value value,
                                                       int64_t* result,
                                                       bool* lossless);
VRAPI_EXTERN vrapi_status vrapi_get_value_bigint_uint64(vrapi_env env,
                                                        vrapi_value value,
                                                        uint64_t* result,
                                                        bool* lossless);
VRAPI_EXTERN vrapi_status vrapi_get_value_bigint_words(vrapi_env env,
                                                       vrapi_value value,
                                                       int* sign_bit,
                                                       size_t* word_count,
                                                       uint64_t* words);

/* More properties. */
VRAPI_EXTERN vrapi_status vrapi_has_property(vrapi_env env, vrapi_value object,
                                             vrapi_value key, bool* result);
VRAPI_EXTERN vrapi_status vrapi_delete_property(vrapi_env env,
                                                vrapi_value object,
                                                vrapi_value key, bool* result);
VRAPI_EXTERN vrapi_status vrapi_has_own_property(vrapi_env env,
                                                 vrapi_value object,
                                                 vrapi_value key,
                                                 bool* result);
VRAPI_EXTERN vrapi_status vrapi_has_element(vrapi_env env, vrapi_value object,
                                            uint32_t index, bool* result);
VRAPI_EXTERN vrapi_status vrapi_delete_element(vrapi_env env,
                                               vrapi_value object,
                                               uint32_t index, bool* result);
VRAPI_EXTERN vrapi_status vrapi_get_all_property_names(
    vrapi_env env, vrapi_value object, vrapi_key_collection_mode key_mode,
    vrapi_key_filter key_filter, vrapi_key_conversion key_conversion,
    vrapi_value* result);
VRAPI_EXTERN vrapi_status vrapi_get_property_names(vrapi_env env,
                                                   vrapi_value object,
                                                   vrapi_value* result);
VRAPI_EXTERN vrapi_status vrapi_object_freeze(vrapi_env env,
                                              vrapi_value object);
VRAPI_EXTERN vrapi_status vrapi_object_seal(vrapi_env env, vrapi_value object);
VRAPI_EXTERN vrapi_status vrapi_get_prototype(vrapi_env env,
                                              vrapi_value object,
                                              vrapi_value* result);
VRAPI_EXTERN vrapi_status vrapi_instanceof(vrapi_env env, vrapi_value object,
                                           vrapi_value constructor,
                                           bool* result);
VRAPI_EXTERN vrapi_status vrapi_define_properties(
    vrapi_env env, vrapi_value object, size_t property_count,
    const vrapi_property_descriptor* properties);
VRAPI_EXTERN vrapi_status vrapi_define_class(
    vrapi_env env, const char* utf8name, size_t length,
    vrapi_callback constructor, void* data, size_t property_count,
    const vrapi_property_descriptor* properties, vrapi_value* result);

/* Escapable handle scopes. */
VRAPI_EXTERN vrapi_status vrapi_open_escapable_handle_scope(
    vrapi_env env, vrapi_escapable_handle_scope* result);
VRAPI_EXTERN vrapi_status vrapi_close_escapable_handle_scope(
    vrapi_env env, vrapi_escapable_handle_scope scope);
VRAPI_EXTERN vrapi_status vrapi_escape_handle(
    vrapi_env env, vrapi_escapable_handle_scope scope, vrapi_value escapee,
    vrapi_value* result);

/* Type tags. */
VRAPI_EXTERN vrapi_status vrapi_type_tag_object(vrapi_env env,
                                                vrapi_value object,
                                                const vrapi_type_tag* type_tag);
VRAPI_EXTERN vrapi_status vrapi_check_object_type_tag(
    vrapi_env env, vrapi_value object, const vrapi_type_tag* type_tag,
    bool* result);

/* Syntax errors. */
VRAPI_EXTERN vrapi_status vorn_api_create_syntax_error(vrapi_env env,
                                                       vrapi_value code,
                                                       vrapi_value msg,
                                                       vrapi_value* result);
VRAPI_EXTERN vrapi_status vorn_api_throw_syntax_error(vrapi_env env,
                                                      const char* code,
                                                      const char* msg);

/* Buffers, array buffers, typed arrays and data views. */
VRAPI_EXTERN vrapi_status vrapi_create_buffer(vrapi_env env, size_t size,
                                              void** data, vrapi_value* result);
VRAPI_EXTERN vrapi_status vrapi_create_external_buffer(
    vrapi_env env, size_t length, void* data, vrapi_finalize finalize_cb,
    void* finalize_hint, vrapi_value* result);
VRAPI_EXTERN vrapi_status vrapi_create_buffer_copy(vrapi_env env,
                                                   size_t length,
                                                   const void* data,
                                                   void** result_data,
                                                   vrapi_value* result);
VRAPI_EXTERN vrapi_status vrapi_is_buffer(vrapi_env env, vrapi_value value,
                                          bool* result);
VRAPI_EXTERN vrapi_status vrapi_get_buffer_info(vrapi_env env,
                                                vrapi_value value, void** data,
                                                size_t* length);
VRAPI_EXTERN vrapi_status vrapi_is_arraybuffer(vrapi_env env,
                                               vrapi_value value, bool* result);
VRAPI_EXTERN vrapi_status vrapi_create_arraybuffer(vrapi_env env,
                                                   size_t byte_length,
                                                   void** data,
                                                   vrapi_value* result);
VRAPI_EXTERN vrapi_status vrapi_create_external_arraybuffer(
    vrapi_env env, void* external_data, size_t byte_length,
    vrapi_finalize finalize_cb, void* finalize_hint, vrapi_value* result);
VRAPI_EXTERN vrapi_status vrapi_get_arraybuffer_info(vrapi_env env,
                                                     vrapi_value arraybuffer,
                                                     void** data,
                                                     size_t* byte_length);
VRAPI_EXTERN vrapi_status vrapi_detach_arraybuffer(vrapi_env env,
                                                   vrapi_value arraybuffer);
VRAPI_EXTERN vrapi_status vrapi_is_detached_arraybuffer(vrapi_env env,
                                                        vrapi_value value,
                                                        bool* result);
VRAPI_EXTERN vrapi_status vrapi_is_typedarray(vrapi_env env, vrapi_value value,
                                              bool* result);
VRAPI_EXTERN vrapi_status vrapi_create_typedarray(vrapi_env env,
                                                  vrapi_typedarray_type type,
                                                  size_t length,
                                                  vrapi_value arraybuffer,
                                                  size_t byte_offset,
                                                  vrapi_value* result);
VRAPI_EXTERN vrapi_status vrapi_get_typedarray_info(
    vrapi_env env, vrapi_value typedarray, vrapi_typedarray_type* type,
    size_t* length, void** data, vrapi_value* arraybuffer,
    size_t* byte_offset);
VRAPI_EXTERN vrapi_status vrapi_is_dataview(vrapi_env env, vrapi_value value,
                                            bool* result);
VRAPI_EXTERN vrapi_status vrapi_create_dataview(vrapi_env env,
                                                size_t byte_length,
                                                vrapi_value arraybuffer,
                                                size_t byte_offset,
                                                vrapi_value* result);
VRAPI_EXTERN vrapi_status vrapi_get_dataview_info(vrapi_env env,
                                                  vrapi_value dataview,
                                                  size_t* byte_length,
                                                  void** data,
                                                  vrapi_value* arraybuffer,
                                                  size_t* byte_offset);

/* Promises, dates and scripts. */
VRAPI_EXTERN vrapi_status vrapi_create_promise(vrapi_env env,
                                               vrapi_deferred* deferred,
                                               vrapi_value* promise);
VRAPI_EXTERN vrapi_status vrapi_resolve_deferred(vrapi_env env,
                                                 vrapi_deferred deferred,
                                                 vrapi_value resolution);
VRAPI_EXTERN vrapi_status vrapi_reject_deferred(vrapi_env env,
                                                vrapi_deferred deferred,
                                                vrapi_value rejection);
VRAPI_EXTERN vrapi_status vrapi_is_promise(vrapi_env env, vrapi_value value,
                                           bool* is_promise);
VRAPI_EXTERN vrapi_status vrapi_create_date(vrapi_env env, double time,
                                            vrapi_value* result);
VRAPI_EXTERN vrapi_status vrapi_is_date(vrapi_env env, vrapi_value value,
                                        bool* is_date);
VRAPI_EXTERN vrapi_status vrapi_get_date_value(vrapi_env env,
                                               vrapi_value value,
                                               double* result);
VRAPI_EXTERN vrapi_status vrapi_run_script(vrapi_env env, vrapi_value script,
                                           vrapi_value* result);

/* Finalizers, memory, instance data and versions. */
VRAPI_EXTERN vrapi_status vrapi_add_finalizer(vrapi_env env,
                                              vrapi_value js_object,
                                              void* finalize_data,
                                              vrapi_finalize finalize_cb,
                                              void* finalize_hint,
                                              vrapi_ref* result);
VRAPI_EXTERN vrapi_status vrapi_adjust_external_memory(vrapi_env env,
                                                       int64_t change_in_bytes,
                                                       int64_t* adjusted_value);
VRAPI_EXTERN vrapi_status vrapi_set_instance_data(vrapi_env env, void* data,
                                                  vrapi_finalize finalize_cb,
                                                  void* finalize_hint);
VRAPI_EXTERN vrapi_status vrapi_get_instance_data(vrapi_env env, void** data);
VRAPI_EXTERN vrapi_status vorn_api_get_vorn_version(
    vrapi_env env, const vorn_api_version** version);

/* Cleanup hooks. */
VRAPI_EXTERN vrapi_status vrapi_add_env_cleanup_hook(vrapi_env env,
                                                     vrapi_cleanup_hook fun,
                                                     void* arg);
VRAPI_EXTERN vrapi_status vrapi_remove_env_cleanup_hook(vrapi_env env,
                                                        vrapi_cleanup_hook fun,
                                                        void* arg);
VRAPI_EXTERN vrapi_status vrapi_add_async_cleanup_hook(
    vrapi_env env, vrapi_async_cleanup_hook hook, void* arg,
    vrapi_async_cleanup_hook_handle* remove_handle);
VRAPI_EXTERN vrapi_status vrapi_remove_async_cleanup_hook(
    vrapi_async_cleanup_hook_handle remove_handle);

/* Fatal exceptions, async contexts, callback scopes and make_callback. */
VRAPI_EXTERN vrapi_status vrapi_fatal_exception(vrapi_env env,
                                                vrapi_value err);
VRAPI_EXTERN vrapi_status vrapi_async_init(vrapi_env env,
                                           vrapi_value async_resource,
                                           vrapi_value async_resource_name,
                                           vrapi_async_context* result);
VRAPI_EXTERN vrapi_status vrapi_async_destroy(vrapi_env env,
                                              vrapi_async_context async_context);
VRAPI_EXTERN vrapi_status vrapi_open_callback_scope(
    vrapi_env env, vrapi_value resource_object,
    vrapi_async_context async_context, vrapi_callback_scope* result);
VRAPI_EXTERN vrapi_status vrapi_close_callback_scope(vrapi_env env,
                                                     vrapi_callback_scope scope);
VRAPI_EXTERN vrapi_status vrapi_make_callback(vrapi_env env,
                                              vrapi_async_context async_context,
                                              vrapi_value recv,
                                              vrapi_value func, size_t argc,
                                              const vrapi_value* argv,
                                              vrapi_value* result);

/* Async work. */
VRAPI_EXTERN vrapi_status vrapi_create_async_work(
    vrapi_env env, vrapi_value async_resource, vrapi_value async_resource_name,
    vrapi_async_execute_callback execute,
    vrapi_async_complete_callback complete, void* data,
    vrapi_async_work* result);
VRAPI_EXTERN vrapi_status vrapi_delete_async_work(vrapi_env env,
                                                  vrapi_async_work work);
VRAPI_EXTERN vrapi_status vrapi_queue_async_work(vrapi_env env,
                                                 vrapi_async_work work);
VRAPI_EXTERN vrapi_status vrapi_cancel_async_work(vrapi_env env,
                                                  vrapi_async_work work);
VRAPI_EXTERN vrapi_status vrapi_get_uv_event_loop(vrapi_env env,
                                                  struct uv_loop_s** loop);

/* Thread-safe functions. */
VRAPI_EXTERN vrapi_status vrapi_create_threadsafe_function(
    vrapi_env env, vrapi_value func, vrapi_value async_resource,
    vrapi_value async_resource_name, size_t max_queue_size,
    size_t initial_thread_count, void* thread_finalize_data,
    vrapi_finalize thread_finalize_cb, void* context,
    vrapi_threadsafe_function_call_js call_js_cb,
    vrapi_threadsafe_function* result);
VRAPI_EXTERN vrapi_status vrapi_get_threadsafe_function_context(
    vrapi_threadsafe_function func, void** result);
VRAPI_EXTERN vrapi_status vrapi_call_threadsafe_function(
    vrapi_threadsafe_function func, void* data,
    vrapi_threadsafe_function_call_mode is_blocking);
VRAPI_EXTERN vrapi_status vrapi_acquire_threadsafe_function(
    vrapi_threadsafe_function func);
VRAPI_EXTERN vrapi_status vrapi_release_threadsafe_function(
    vrapi_threadsafe_function func,
    vrapi_threadsafe_function_release_mode mode);
VRAPI_EXTERN vrapi_status vrapi_unref_threadsafe_function(
    vrapi_env env, vrapi_threadsafe_function func);
VRAPI_EXTERN vrapi_status vrapi_ref_threadsafe_function(
    vrapi_env env, vrapi_threadsafe_function func);

#endif /* VORN_API_H_ */
