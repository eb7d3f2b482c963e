/* Strings in three encodings, BigInts and registered symbols: a table of
   calls, statuses and the values they read back. */
#include "vrapi_table.h"

static vrapi_value Table(vrapi_env env, vrapi_callback_info info) {
  vrapi_value v, big, s, sym1, sym2, num;
  char buf[16];
  char16_t wide[8];
  size_t n;
  int64_t i64;
  uint64_t u64, words[3];
  int sign;
  bool lossless, b;
  num = Int(env, 3);

  /* Creating strings: null pointers and lengths. */
  expect("utf8, null and length 0", vrapi_create_string_utf8(env, NULL, 0, &v), 0);
  expect("utf8, null and auto length",
         vrapi_create_string_utf8(env, NULL, VRAPI_AUTO_LENGTH, &v), 1);
  expect("latin1, length 2^31",
         vrapi_create_string_latin1(env, "x", (size_t)1 << 31, &v), 1);
  expect("utf16, length 2^31",
         vrapi_create_string_utf16(env, u"x", (size_t)1 << 31, &v), 1);
  expect("utf16, null and length 2", vrapi_create_string_utf16(env, NULL, 2, &v), 1);
  expect("utf16, auto length", vrapi_create_string_utf16(env, u"h\u00e9\0z",
                                                          VRAPI_AUTO_LENGTH, &s), 0);
  vrapi_get_value_string_utf16(env, s, NULL, 0, &n);
  expect("ends at the first 0 unit", (int)n, 2);

  /* Reading strings: "aébcd" is five units, six UTF-8 bytes. */
  vrapi_create_string_utf8(env, "a\xc3\xa9" "bcd", VRAPI_AUTO_LENGTH, &s);
  expect("utf8 length", vrapi_get_value_string_utf8(env, s, NULL, 0, &n), 0);
  expect("six bytes", (int)n, 6);
  expect("utf8 into 3", vrapi_get_value_string_utf8(env, s, buf, 3, &n), 0);
  expect("whole characters only", (int)n, 1);
  expect_true("terminated", buf[0] == 'a' && buf[1] == '\0');
  buf[0] = 'q';
  expect("utf8 into 0", vrapi_get_value_string_utf8(env, s, buf, 0, &n), 0);
  expect_true("nothing written", n == 0 && buf[0] == 'q');
  expect("latin1 length", vrapi_get_value_string_latin1(env, s, NULL, 0, &n), 0);
  expect("five units", (int)n, 5);
  expect("latin1 into 1", vrapi_get_value_string_latin1(env, s, buf, 1, &n), 0);
  expect_true("only the terminator", n == 0 && buf[0] == '\0');
  vrapi_get_value_string_latin1(env, s, buf, sizeof(buf), &n);
  expect_true("latin1 bytes", n == 5 && (unsigned char)buf[1] == 0xe9);
  vrapi_get_value_string_utf16(env, s, wide, 3, &n);
  expect_true("utf16 units", n == 2 && wide[1] == 0xe9 && wide[2] == 0);
  expect("latin1 of a number", vrapi_get_value_string_latin1(env, num, buf, 4, &n), 3);
  expect("utf16 length, null result",
         vrapi_get_value_string_utf16(env, s, NULL, 0, NULL), 1);
  /* A huge buffer size is clamped, never a negative count. */
  expect("utf8, size 2^32", vrapi_get_value_string_utf8(env, s, buf, (size_t)1 << 32, &n), 0);
  expect("whole string", (int)n, 6);
  expect("latin1, size 2^32",
         vrapi_get_value_string_latin1(env, s, buf, (size_t)1 << 32, &n), 0);
  expect("whole latin1", (int)n, 5);

  /* BigInts. */
  expect("int64", vrapi_create_bigint_int64(env, -5, &big), 0);
  expect("read int64", vrapi_get_value_bigint_int64(env, big, &i64, &lossless), 0);
  expect_true("-5 lossless", i64 == -5 && lossless);
  expect("lossless required", vrapi_get_value_bigint_int64(env, big, &i64, NULL), 1);
  expect("number as bigint", vrapi_get_value_bigint_int64(env, num, &i64, &lossless), 17);
  words[0] = 0;
  words[1] = 1;
  expect("words", vrapi_create_bigint_words(env, 0, 2, words, &big), 0);
  vrapi_get_value_bigint_int64(env, big, &i64, &lossless);
  expect_true("2^64 wraps to 0", i64 == 0 && !lossless);
  vrapi_get_value_bigint_uint64(env, big, &u64, &lossless);
  expect_true("unsigned too", u64 == 0 && !lossless);
  n = 0;
  expect("word count", vrapi_get_value_bigint_words(env, big, NULL, &n, NULL), 0);
  expect("needs 2", (int)n, 2);
  n = 1;
  words[0] = 99;
  expect("one word of two", vrapi_get_value_bigint_words(env, big, &sign, &n, words), 0);
  expect_true("low word, count 2", words[0] == 0 && n == 2 && sign == 0);
  expect("sign without words",
         vrapi_get_value_bigint_words(env, big, &sign, &n, NULL), 1);
  n = (size_t)1 << 32;
  expect("count 2^32", vrapi_get_value_bigint_words(env, big, &sign, &n, words), 0);
  expect("clamped count", (int)n, 2);
  expect("no words", vrapi_create_bigint_words(env, 1, 0, words, &big), 0);
  vrapi_get_value_bigint_words(env, big, NULL, &n, NULL);
  expect("0n needs none", (int)n, 0);
  expect("count 2^31", vrapi_create_bigint_words(env, 0, (size_t)1 << 31, words, &big), 1);
  expect("null words", vrapi_create_bigint_words(env, 0, 1, NULL, &big), 1);
  vrapi_create_bigint_uint64(env, UINT64_MAX, &big);
  vrapi_get_value_bigint_uint64(env, big, &u64, &lossless);
  expect_true("uint64 max", u64 == UINT64_MAX && lossless);
  vrapi_typeof(env, big, (vrapi_valuetype*)&sign);
  expect("typeof bigint", sign, vrapi_bigint);

  /* Registered symbols. */
  expect("symbol for", vorn_api_symbol_for(env, "vrapi.key", VRAPI_AUTO_LENGTH, &sym1), 0);
  vorn_api_symbol_for(env, "vrapi.key", 9, &sym2);
  expect_true("same symbol", (vrapi_strict_equals(env, sym1, sym2, &b), b));
  expect("symbol for, long", vorn_api_symbol_for(env, "k", (size_t)1 << 31, &sym2), 1);
  vrapi_create_symbol(env, NULL, &sym1);
  vrapi_create_symbol(env, NULL, &sym2);
  expect("unique symbols", (vrapi_strict_equals(env, sym1, sym2, &b), b), 0);

  /* Arrays of a length. */
  vrapi_create_array_with_length(env, 3, &v);
  expect("length 3", (vrapi_get_array_length(env, v, (uint32_t*)&sign), sign), 3);
  vrapi_create_array_with_length(env, (size_t)-1, &v);
  expect("negative length is empty",
         (vrapi_get_array_length(env, v, (uint32_t*)&sign), sign), 0);

  /* Syntax errors. */
  expect("syntax error", vorn_api_create_syntax_error(env, NULL, Text(env, "bad"), &v), 0);
  expect("syntax error, number code",
         vorn_api_create_syntax_error(env, num, Text(env, "bad"), &v), 3);
  return Failures(env);
}

static vrapi_value Strings(vrapi_env env, vrapi_callback_info info) {
  vrapi_value arr, v;
  static const char16_t kLone[] = {'a', 0xd800, 'b'};
  vrapi_create_array(env, &arr);
  vrapi_create_string_latin1(env, "caf\xe9", VRAPI_AUTO_LENGTH, &v);
  vrapi_set_element(env, arr, 0, v);
  vrapi_create_string_utf8(env, "x\xff" "y", VRAPI_AUTO_LENGTH, &v);
  vrapi_set_element(env, arr, 1, v);
  vrapi_create_string_utf16(env, kLone, 3, &v);
  vrapi_set_element(env, arr, 2, v);
  return arr;
}

/* The argument, a string, read back as UTF-8. */
static vrapi_value Utf8Echo(vrapi_env env, vrapi_callback_info info) {
  char buf[32];
  size_t n;
  vrapi_value v;
  vrapi_get_value_string_utf8(env, Arg(env, info), buf, sizeof(buf), &n);
  vrapi_create_string_utf8(env, buf, n, &v);
  return v;
}

static vrapi_value Words(vrapi_env env, vrapi_callback_info info) {
  uint64_t words[3] = {1, 2, 3};
  vrapi_value v;
  vrapi_create_bigint_words(env, 1, 3, words, &v);
  return v;
}

static vrapi_value ThrowSyntax(vrapi_env env, vrapi_callback_info info) {
  vorn_api_throw_syntax_error(env, "E_SYNTAX", "no good");
  return NULL;
}

VRAPI_MODULE_INIT() {
  Export(env, exports, "table", Table);
  Export(env, exports, "strings", Strings);
  Export(env, exports, "utf8Echo", Utf8Echo);
  Export(env, exports, "words", Words);
  Export(env, exports, "throwSyntax", ThrowSyntax);
  return exports;
}
