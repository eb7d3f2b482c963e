/* Objects, properties, classes, type tags and escapable scopes: tables of
   calls and statuses, and a class whose methods script calls. */
#include "vrapi_table.h"

static vrapi_value Getter(vrapi_env env, vrapi_callback_info info) {
  return Int(env, 7);
}

static vrapi_value Throws(vrapi_env env, vrapi_callback_info info) {
  vrapi_throw_error(env, "E_GETTER", "getter failed");
  return NULL;
}

static vrapi_value ReturnsNull(vrapi_env env, vrapi_callback_info info) {
  return NULL;
}

/* Calls of the method: how often the callback really ran. */
static int method_calls;

static vrapi_value Method(vrapi_env env, vrapi_callback_info info) {
  vrapi_value self;
  vrapi_get_cb_info(env, info, NULL, NULL, &self, NULL);
  method_calls++;
  vrapi_value v;
  vrapi_get_named_property(env, self, "x", &v);
  return v;
}

static vrapi_value Construct(vrapi_env env, vrapi_callback_info info) {
  vrapi_value self, target;
  size_t argc = 1;
  vrapi_value arg;
  vrapi_get_cb_info(env, info, &argc, &arg, &self, NULL);
  vrapi_get_new_target(env, info, &target);
  if (target == NULL) {
    vrapi_throw_type_error(env, "E_NEW", "call with new");
    return NULL;
  }
  vrapi_set_named_property(env, self, "x", arg);
  return self;
}

static vrapi_value Static(vrapi_env env, vrapi_callback_info info) {
  return Text(env, "static");
}

static vrapi_value MethodCalls(vrapi_env env, vrapi_callback_info info) {
  return Int(env, method_calls);
}

static vrapi_value PropertiesTable(vrapi_env env, vrapi_callback_info info) {
  vrapi_value obj, num, str, v, arr, undef, sym, names, ctor, global;
  bool b;
  uint32_t u;
  undef = Undefined(env);
  num = Int(env, 5);
  str = Text(env, "k");
  vrapi_create_object(env, &obj);
  vrapi_create_symbol(env, NULL, &sym);
  vrapi_get_global(env, &global);

  expect("set on a number", vrapi_set_named_property(env, num, "a", num), 0);
  expect("set on undefined", vrapi_set_named_property(env, undef, "a", num), 2);
  vrapi_is_exception_pending(env, &b);
  expect_true("TypeError pending", b);
  vrapi_get_and_clear_last_exception(env, &v);
  expect("get named: null name before object",
         vrapi_get_named_property(env, undef, NULL, &v), 1);
  expect("set named: object before null name",
         vrapi_set_named_property(env, undef, NULL, num), 2);
  vrapi_get_and_clear_last_exception(env, &v);

  vrapi_set_property(env, obj, str, num);
  vrapi_set_property(env, obj, sym, num);
  expect("has", vrapi_has_property(env, obj, str, &b), 0);
  expect_true("has it", b);
  expect("has inherited", vrapi_has_property(env, obj, Text(env, "toString"), &b), 0);
  expect_true("in the chain", b);
  expect("has own, number key", vrapi_has_own_property(env, obj, num, &b), 4);
  expect("has own, string key", vrapi_has_own_property(env, obj, str, &b), 0);
  expect_true("own", b);
  expect("has own, symbol key", vrapi_has_own_property(env, obj, sym, &b), 0);
  expect_true("own symbol", b);
  expect("has own inherited", vrapi_has_own_property(env, obj, Text(env, "toString"), &b), 0);
  expect("not own", b, 0);
  expect("get missing", vrapi_get_property(env, obj, Text(env, "nope"), &v), 0);
  vrapi_typeof(env, v, (vrapi_valuetype*)&u);
  expect("missing is undefined", (int)u, vrapi_undefined);
  expect("has, null result", vrapi_has_property(env, obj, str, NULL), 1);
  expect("delete, null result", vrapi_delete_property(env, obj, str, NULL), 0);
  expect("gone", (vrapi_has_property(env, obj, str, &b), b), 0);

  /* Keys: modes, filters and conversions. */
  vrapi_create_array(env, &arr);
  vrapi_set_element(env, arr, 0, num);
  vrapi_set_element(env, arr, 1, num);
  expect("has element", vrapi_has_element(env, arr, 1, &b), 0);
  expect_true("element 1", b);
  expect("property names", vrapi_get_property_names(env, arr, &names), 0);
  vrapi_get_array_length(env, names, &u);
  expect("two names", (int)u, 2);
  vrapi_get_element(env, names, 0, &v);
  vrapi_typeof(env, v, (vrapi_valuetype*)&u);
  expect("index as string", (int)u, vrapi_string);
  expect("keep numbers",
         vrapi_get_all_property_names(env, arr, vrapi_key_own_only,
                                      vrapi_key_enumerable,
                                      vrapi_key_keep_numbers, &names), 0);
  vrapi_get_element(env, names, 0, &v);
  vrapi_typeof(env, v, (vrapi_valuetype*)&u);
  expect("index as number", (int)u, vrapi_number);
  expect("mode 2", vrapi_get_all_property_names(env, arr, (vrapi_key_collection_mode)2,
                                                vrapi_key_all_properties,
                                                vrapi_key_keep_numbers, &names), 1);
  expect("conversion 2", vrapi_get_all_property_names(env, arr, vrapi_key_own_only,
                                                      vrapi_key_all_properties,
                                                      (vrapi_key_conversion)2, &names), 1);
  expect("own, symbols only",
         vrapi_get_all_property_names(env, obj, vrapi_key_own_only,
                                      vrapi_key_skip_strings,
                                      vrapi_key_keep_numbers, &names), 0);
  vrapi_get_array_length(env, names, &u);
  expect("one symbol key", (int)u, 1);
  expect("names of undefined",
         vrapi_get_property_names(env, undef, &names), 2);
  vrapi_get_and_clear_last_exception(env, &v);
  expect("delete element", vrapi_delete_element(env, arr, 0, &b), 0);
  expect_true("deleted", b);

  /* Freeze, seal, prototypes and instanceof. */
  expect("freeze", vrapi_object_freeze(env, obj), 0);
  expect("set on frozen", vrapi_set_named_property(env, obj, "late", num), 0);
  expect("not set", (vrapi_has_named_property(env, obj, "late", &b), b), 0);
  vrapi_create_object(env, &v);
  expect("seal", vrapi_object_seal(env, v), 0);
  expect("delete from frozen", vrapi_delete_property(env, obj, sym, &b), 0);
  expect("non-configurable stays", b, 0);
  expect("freeze undefined", vrapi_object_freeze(env, undef), 2);
  vrapi_get_and_clear_last_exception(env, &v);
  expect("prototype", vrapi_get_prototype(env, arr, &v), 0);
  vrapi_get_named_property(env, global, "Array", &ctor);
  vrapi_get_named_property(env, ctor, "prototype", &ctor);
  expect_true("Array.prototype", (vrapi_strict_equals(env, v, ctor, &b), b));
  vrapi_get_named_property(env, global, "Array", &ctor);
  expect("instanceof", vrapi_instanceof(env, arr, ctor, &b), 0);
  expect_true("array is an Array", b);
  b = true;
  expect("instanceof a plain object", vrapi_instanceof(env, arr, obj, &b), 5);
  expect("false written", b, 0);
  vrapi_get_and_clear_last_exception(env, &v);
  vrapi_get_named_property(env, v, "code", &v);
  {
    char code[64];
    vrapi_get_value_string_utf8(env, v, code, sizeof(code), NULL);
    expect("ERR_VRAPI_CONS_FUNCTION", strcmp(code, "ERR_VRAPI_CONS_FUNCTION"), 0);
  }
  expect("instanceof, null result", vrapi_instanceof(env, arr, ctor, NULL), 1);
  return Failures(env);
}

static vrapi_value DefineTable(vrapi_env env, vrapi_callback_info info) {
  vrapi_value obj, v, num, undef;
  bool b;
  int32_t i;
  num = Int(env, 1);
  undef = Undefined(env);
  vrapi_create_object(env, &obj);
  vrapi_property_descriptor both = {"both", NULL, Throws, Getter, NULL, NULL,
                                    vrapi_enumerable, NULL};
  vrapi_property_descriptor fixed = {"fixed", NULL, NULL, NULL, NULL, num,
                                     vrapi_default, NULL};
  vrapi_property_descriptor nameless = {NULL, num, NULL, NULL, NULL, num,
                                        vrapi_default, NULL};
  vrapi_property_descriptor thrower = {"thrower", NULL, NULL, Throws, NULL,
                                       NULL, vrapi_default, NULL};
  vrapi_property_descriptor method = {"m", NULL, ReturnsNull, NULL, NULL, NULL,
                                      vrapi_writable, NULL};

  expect("define none on a number", vrapi_define_properties(env, num, 0, NULL), 0);
  expect("define some, null array", vrapi_define_properties(env, obj, 1, NULL), 1);
  expect("define on undefined", vrapi_define_properties(env, undef, 1, &fixed), 2);
  vrapi_get_and_clear_last_exception(env, &v);
  expect("method and getter", vrapi_define_properties(env, obj, 1, &both), 0);
  vrapi_get_named_property(env, obj, "both", &v);
  expect("accessor wins", (vrapi_get_value_int32(env, v, &i), i), 7);
  expect("fixed value", vrapi_define_properties(env, obj, 1, &fixed), 0);
  fixed.value = Int(env, 2);
  expect("redefine fixed", vrapi_define_properties(env, obj, 1, &fixed), 1);
  fixed.method = ReturnsNull;
  expect("redefine fixed as a method", vrapi_define_properties(env, obj, 1, &fixed), 9);
  expect("number as name", vrapi_define_properties(env, obj, 1, &nameless), 4);
  expect("method", vrapi_define_properties(env, obj, 1, &method), 0);
  expect("throwing getter", vrapi_define_properties(env, obj, 1, &thrower), 0);
  expect("read it", vrapi_get_named_property(env, obj, "thrower", &v), 9);
  expect("pending", (vrapi_is_exception_pending(env, &b), b), 1);
  expect("next read refused", vrapi_get_named_property(env, obj, "thrower", &v), 10);
  vrapi_get_and_clear_last_exception(env, &v);
  vrapi_set_named_property(env, Arg(env, info), "obj", obj);

  expect("class, null name",
         vrapi_define_class(env, NULL, 0, Construct, NULL, 0, NULL, &v), 1);
  expect("class, long name",
         vrapi_define_class(env, "C", (size_t)1 << 31, Construct, NULL, 0, NULL, &v), 1);
  expect("class, no constructor",
         vrapi_define_class(env, "C", 1, NULL, NULL, 0, NULL, &v), 1);
  expect("class, null properties",
         vrapi_define_class(env, "C", 1, Construct, NULL, 1, NULL, &v), 1);
  expect("function, long name",
         vrapi_create_function(env, "f", (size_t)1 << 31, Getter, NULL, &v), 1);
  return Failures(env);
}

static vrapi_value MakeClass(vrapi_env env, vrapi_callback_info info) {
  vrapi_value cls, ten;
  ten = Int(env, 10);
  vrapi_property_descriptor props[] = {
      {"get", NULL, Method, NULL, NULL, NULL, vrapi_default, NULL},
      {"seven", NULL, NULL, Getter, NULL, NULL, vrapi_enumerable, NULL},
      {"ten", NULL, NULL, NULL, NULL, ten, vrapi_default, NULL},
      {"make", NULL, Static, NULL, NULL, NULL, vrapi_static, NULL},
  };
  vrapi_define_class(env, "Thing", VRAPI_AUTO_LENGTH, Construct, NULL, 4, props,
                     &cls);
  return cls;
}

/* Stamps (or checks, with a second argument) one of a few tags. */
static const vrapi_type_tag kTags[] = {
    {0x1234, 0x5678}, {0x1234, 0x5679}, {42, 0}, {0, 0}};

static vrapi_value TagTable(vrapi_env env, vrapi_callback_info info) {
  vrapi_value a, b, c, d, undef, v;
  bool ok;
  undef = Undefined(env);
  vrapi_create_object(env, &a);
  vrapi_create_object(env, &b);
  vrapi_create_object(env, &c);
  vrapi_create_object(env, &d);
  expect("tag", vrapi_type_tag_object(env, a, &kTags[0]), 0);
  expect("tag twice", vrapi_type_tag_object(env, a, &kTags[1]), 1);
  expect("tag, null tag", vrapi_type_tag_object(env, b, NULL), 1);
  expect("check", vrapi_check_object_type_tag(env, a, &kTags[0], &ok), 0);
  expect_true("same tag", ok);
  vrapi_check_object_type_tag(env, a, &kTags[1], &ok);
  expect("upper word differs", ok, 0);
  expect("check untagged", vrapi_check_object_type_tag(env, b, &kTags[0], &ok), 0);
  expect("untagged is false", ok, 0);
  vrapi_type_tag_object(env, c, &kTags[2]);
  vrapi_check_object_type_tag(env, c, &kTags[2], &ok);
  expect_true("one-word tag", ok);
  vrapi_check_object_type_tag(env, c, &kTags[0], &ok);
  expect("one-word against two", ok, 0);
  vrapi_type_tag_object(env, d, &kTags[3]);
  vrapi_check_object_type_tag(env, d, &kTags[3], &ok);
  expect_true("zero tag", ok);
  vrapi_check_object_type_tag(env, b, &kTags[3], &ok);
  expect("zero tag against untagged", ok, 0);
  expect("tag undefined", vrapi_type_tag_object(env, undef, &kTags[0]), 10);
  vrapi_get_and_clear_last_exception(env, &v);
  expect("check, null result", vrapi_check_object_type_tag(env, a, &kTags[0], NULL), 1);
  vrapi_set_named_property(env, Arg(env, info), "tagged", a);
  return Failures(env);
}

static vrapi_value ScopeTable(vrapi_env env, vrapi_callback_info info) {
  vrapi_escapable_handle_scope scope;
  vrapi_handle_scope plain;
  vrapi_value inner, escaped, again, kept;
  const vrapi_extended_error_info* last;
  kept = Text(env, "kept");
  expect("open", vrapi_open_escapable_handle_scope(env, &scope), 0);
  inner = Text(env, "escaped");
  expect("escape null", vrapi_escape_handle(env, scope, NULL, &escaped), 1);
  expect("escape", vrapi_escape_handle(env, scope, inner, &escaped), 0);
  expect("escape twice", vrapi_escape_handle(env, scope, inner, &again), 12);
  vrapi_get_last_error_info(env, &last);
  expect("recorded", last->error_code, 12);
  expect_true("message", strcmp(last->error_message,
                                "vrapi_escape_handle already called on scope") == 0);
  expect("close", vrapi_close_escapable_handle_scope(env, scope), 0);
  expect("open plain", vrapi_open_handle_scope(env, &plain), 0);
  expect("close plain", vrapi_close_handle_scope(env, plain), 0);
  vrapi_get_value_int32(env, kept, NULL);
  expect("close with none open", vrapi_close_escapable_handle_scope(env, (vrapi_escapable_handle_scope)&plain), 13);
  vrapi_get_last_error_info(env, &last);
  expect("13 not recorded", last->error_code, 1);
  vrapi_set_named_property(env, Arg(env, info), "escaped", escaped);
  vrapi_set_named_property(env, Arg(env, info), "kept", kept);
  return Failures(env);
}

/* Returns with a scope still open: the balance check ends the process. */
static vrapi_value LeakScope(vrapi_env env, vrapi_callback_info info) {
  vrapi_escapable_handle_scope scope;
  vrapi_open_escapable_handle_scope(env, &scope);
  return NULL;
}

VRAPI_MODULE_INIT() {
  Export(env, exports, "propertiesTable", PropertiesTable);
  Export(env, exports, "defineTable", DefineTable);
  Export(env, exports, "makeClass", MakeClass);
  Export(env, exports, "methodCalls", MethodCalls);
  Export(env, exports, "tagTable", TagTable);
  Export(env, exports, "scopeTable", ScopeTable);
  Export(env, exports, "leakScope", LeakScope);
  return exports;
}
