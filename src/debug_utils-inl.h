#ifndef SRC_DEBUG_UTILS_INL_H_
#define SRC_DEBUG_UTILS_INL_H_

#include <cctype>
#include <sstream>
#include <string>
#include <type_traits>

#include "debug_utils.h"

namespace vorn {

namespace format_internal {

template <typename T, typename = void>
struct HasToString : std::false_type {};
template <typename T>
struct HasToString<T,
                   std::void_t<decltype(std::declval<const T&>().ToString())>>
    : std::true_type {};

// The natural text form of a value, as %s and %d print it.
template <typename T>
std::string Natural(const T& value) {
  using D = std::decay_t<T>;
  if constexpr (std::is_same_v<D, std::string>) {
    return value;
  } else if constexpr (std::is_same_v<D, std::string_view>) {
    return std::string(value);
  } else if constexpr (std::is_same_v<D, char*> ||
                       std::is_same_v<D, const char*>) {
    const char* text = value;
    return text == nullptr ? "(null)" : std::string(text);
  } else if constexpr (std::is_same_v<D, bool>) {
    return value ? "true" : "false";
  } else if constexpr (std::is_same_v<D, char> ||
                       std::is_same_v<D, signed char> ||
                       std::is_same_v<D, unsigned char>) {
    return std::to_string(static_cast<int>(value));
  } else if constexpr (std::is_integral_v<D>) {
    return std::to_string(value);
  } else if constexpr (HasToString<D>::value) {
    return value.ToString();
  } else if constexpr (std::is_pointer_v<D> || std::is_null_pointer_v<D>) {
    std::ostringstream out;
    out << static_cast<const void*>(value);
    return out.str();
  } else {
    std::ostringstream out;
    out << value;
    return out.str();
  }
}

// Integers in base 8 or 16, negative ones as their two's complement (like
// printf); anything else in its natural form.
template <unsigned kBits, typename T>
std::string InBase(const T& value) {
  using D = std::decay_t<T>;
  if constexpr (std::is_integral_v<D> && !std::is_same_v<D, bool>) {
    auto v = static_cast<std::make_unsigned_t<D>>(value);
    char buf[3 * sizeof(D) + 1];
    char* end = buf + sizeof(buf);
    char* p = end;
    do {
      unsigned digit = static_cast<unsigned>(v & ((1U << kBits) - 1));
      *--p = "0123456789abcdef"[digit];
      v >>= kBits;
    } while (v != 0);
    return std::string(p, end);
  } else {
    return Natural(value);
  }
}

template <typename T>
std::string AsChar(const T& value) {
  using D = std::decay_t<T>;
  if constexpr (std::is_integral_v<D> && !std::is_same_v<D, bool>) {
    return std::string(1, static_cast<char>(value));
  } else {
    return Natural(value);
  }
}

template <typename T>
std::string AsPointer(const T& value) {
  using D = std::decay_t<T>;
  if constexpr (std::is_pointer_v<D>) {
    std::ostringstream out;
    out << static_cast<const void*>(value);
    return out.str();
  } else {
    return Natural(value);
  }
}

// What may stand between "%" and the conversion letter: flags, a width, a
// precision (for texts: the most characters shown) and size letters, which
// the argument's own type makes redundant.
struct ConversionFlags {
  bool left = false;
  bool zero = false;
  size_t width = 0;
  size_t precision = std::string::npos;
};

inline const char* ParseFlags(const char* p, ConversionFlags* flags) {
  for (;; p++) {
    if (*p == '-') {
      flags->left = true;
    } else if (*p == '0') {
      flags->zero = true;
    } else if (*p != '+' && *p != ' ' && *p != '#') {
      break;
    }
  }
  while (*p >= '0' && *p <= '9')
    flags->width = flags->width * 10 + (*p++ - '0');
  if (*p == '.') {
    p++;
    flags->precision = 0;
    while (*p >= '0' && *p <= '9')
      flags->precision = flags->precision * 10 + (*p++ - '0');
  }
  while (*p == 'l' || *p == 'z' || *p == 'h' || *p == 'j' || *p == 't' ||
         *p == 'L' || *p == 'q')
    p++;
  return p;
}

inline std::string Pad(std::string text, const ConversionFlags& flags,
                       bool numeric) {
  if (text.size() >= flags.width) return text;
  const size_t fill = flags.width - text.size();
  if (flags.left) return text + std::string(fill, ' ');
  if (flags.zero && numeric) {
    // Zeros go after a sign.
    const size_t at = (!text.empty() && text[0] == '-') ? 1 : 0;
    return text.insert(at, std::string(fill, '0'));
  }
  return std::string(fill, ' ') + text;
}

inline std::string Format(const char* format) {
  std::string out;
  for (const char* p = format; *p != '\0'; p++) {
    if (*p != '%') {
      out += *p;
      continue;
    }
    // Only "%%" may stay once the arguments are used up.
    CHECK_EQ(p[1], '%');
    out += '%';
    p++;
  }
  return out;
}

template <typename Arg, typename... Args>
std::string Format(const char* format, Arg&& arg, Args&&... args) {
  const char* p = strchr(format, '%');
  // An argument without a conversion for it is an internal error.
  CHECK_NOT_NULL(p);
  std::string out(format, p);
  if (p[1] == '%') {
    out += '%';
    return out +
           Format(p + 2, std::forward<Arg>(arg), std::forward<Args>(args)...);
  }
  ConversionFlags flags;
  p = ParseFlags(p + 1, &flags);
  std::string text;
  bool numeric = true;
  switch (*p) {
    case 's':
      numeric = false;
      text = Natural(arg);
      if (text.size() > flags.precision) text.resize(flags.precision);
      break;
    case 'd':
    case 'i':
    case 'u':
      text = Natural(arg);
      break;
    case 'c':
      numeric = false;
      text = AsChar(arg);
      break;
    case 'o':
      text = InBase<3>(arg);
      break;
    case 'x':
      text = InBase<4>(arg);
      break;
    case 'X':
      text = InBase<4>(arg);
      for (char& c : text) c = static_cast<char>(toupper(c));
      break;
    case 'p':
      numeric = false;
      text = AsPointer(arg);
      break;
    default:
      // A conversion the formatter does not know is a bug in the format.
      UNREACHABLE("unknown conversion in format string");
  }
  return out + Pad(std::move(text), flags, numeric) +
         Format(p + 1, std::forward<Args>(args)...);
}

}  // namespace format_internal

template <typename T>
inline std::string ToString(const T& value) {
  return format_internal::Natural(value);
}

template <typename... Args>
inline std::string SPrintF(const char* format, Args&&... args) {
  return format_internal::Format(format, std::forward<Args>(args)...);
}

template <typename... Args>
inline void FPrintF(FILE* file, const char* format, Args&&... args) {
  FWrite(file, SPrintF(format, std::forward<Args>(args)...));
}

template <typename... Args>
inline void Debug(EnabledDebugList* list, DebugCategory cat, const char* format,
                  Args&&... args) {
  if (!UNLIKELY(list->enabled(cat))) return;
  FPrintF(stderr, format, std::forward<Args>(args)...);
}

inline void Debug(EnabledDebugList* list, DebugCategory cat,
                  const char* message) {
  if (!UNLIKELY(list->enabled(cat))) return;
  FPrintF(stderr, "%s", message);
}

template <typename... Args>
inline void Debug(Environment* env, DebugCategory cat, const char* format,
                  Args&&... args) {
  Debug(GetEnabledDebugList(env), cat, format, std::forward<Args>(args)...);
}

inline void Debug(Environment* env, DebugCategory cat, const char* message) {
  Debug(GetEnabledDebugList(env), cat, message);
}

}  // namespace vorn

#endif  // SRC_DEBUG_UTILS_INL_H_
