// Template bodies of the option parser: table building and Parse.
#ifndef SRC_VORN_OPTIONS_INL_H_
#define SRC_VORN_OPTIONS_INL_H_

#include <cerrno>
#include <cstdlib>

#include "vorn_options.h"

namespace vorn {
namespace options_parser {

template <typename Options>
void OptionsParser<Options>::AddOption(const char* name,
                                       const char* help_text,
                                       bool Options::*field,
                                       OptionEnvvarSettings env_setting,
                                       bool default_is_true) {
  options_.emplace(name,
                   OptionInfo{kBoolean,
                              std::make_shared<SimpleOptionField<bool>>(field),
                              env_setting, help_text, default_is_true});
}

template <typename Options>
void OptionsParser<Options>::AddOption(const char* name,
                                       const char* help_text,
                                       int64_t Options::*field,
                                       OptionEnvvarSettings env_setting) {
  options_.emplace(
      name, OptionInfo{kInteger,
                       std::make_shared<SimpleOptionField<int64_t>>(field),
                       env_setting, help_text});
}

template <typename Options>
void OptionsParser<Options>::AddOption(const char* name,
                                       const char* help_text,
                                       uint64_t Options::*field,
                                       OptionEnvvarSettings env_setting) {
  options_.emplace(
      name, OptionInfo{kUInteger,
                       std::make_shared<SimpleOptionField<uint64_t>>(field),
                       env_setting, help_text});
}

template <typename Options>
void OptionsParser<Options>::AddOption(const char* name,
                                       const char* help_text,
                                       std::string Options::*field,
                                       OptionEnvvarSettings env_setting) {
  options_.emplace(
      name, OptionInfo{kString,
                       std::make_shared<SimpleOptionField<std::string>>(field),
                       env_setting, help_text});
}

template <typename Options>
void OptionsParser<Options>::AddOption(
    const char* name, const char* help_text,
    std::vector<std::string> Options::*field,
    OptionEnvvarSettings env_setting) {
  options_.emplace(
      name,
      OptionInfo{kStringList,
                 std::make_shared<SimpleOptionField<std::vector<std::string>>>(
                     field),
                 env_setting, help_text});
}

template <typename Options>
void OptionsParser<Options>::AddOption(const char* name,
                                       const char* help_text,
                                       HostPort Options::*field,
                                       OptionEnvvarSettings env_setting) {
  options_.emplace(
      name, OptionInfo{kHostPort,
                       std::make_shared<SimpleOptionField<HostPort>>(field),
                       env_setting, help_text});
}

template <typename Options>
void OptionsParser<Options>::AddOption(const char* name,
                                       const char* help_text, NoOp no_op_tag,
                                       OptionEnvvarSettings env_setting) {
  options_.emplace(name, OptionInfo{kNoOp, nullptr, env_setting, help_text});
}

template <typename Options>
void OptionsParser<Options>::AddOption(const char* name,
                                       const char* help_text,
                                       V8Option v8_option_tag,
                                       OptionEnvvarSettings env_setting) {
  options_.emplace(name,
                   OptionInfo{kV8Option, nullptr, env_setting, help_text});
}

template <typename Options>
void OptionsParser<Options>::AddAlias(const char* from, const char* to) {
  aliases_[from] = {to};
}

template <typename Options>
void OptionsParser<Options>::AddAlias(const char* from,
                                      const std::vector<std::string>& to) {
  aliases_[from] = to;
}

template <typename Options>
void OptionsParser<Options>::AddAlias(
    const char* from, const std::initializer_list<std::string>& to) {
  AddAlias(from, std::vector<std::string>(to));
}

template <typename Options>
void OptionsParser<Options>::AddImplication(const char* from, const char* to,
                                            bool value) {
  auto it = options_.find(to);
  CHECK_NE(it, options_.end());
  CHECK(it->second.type == kBoolean || it->second.type == kV8Option);
  implications_.emplace(
      from, Implication{it->second.type, to, it->second.field, value});
}

template <typename Options>
void OptionsParser<Options>::Implies(const char* from, const char* to) {
  AddImplication(from, to, true);
}

template <typename Options>
void OptionsParser<Options>::ImpliesNot(const char* from, const char* to) {
  AddImplication(from, to, false);
}

template <typename Options>
template <typename ChildOptions>
std::shared_ptr<typename OptionsParser<Options>::BaseOptionField>
OptionsParser<Options>::Convert(
    std::shared_ptr<typename OptionsParser<ChildOptions>::BaseOptionField>
        original,
    ChildOptions* (Options::*get_child)()) {
  if (!original) return {};
  return std::make_shared<AdaptedField<ChildOptions>>(original, get_child);
}

template <typename Options>
template <typename ChildOptions>
typename OptionsParser<Options>::OptionInfo OptionsParser<Options>::Convert(
    typename OptionsParser<ChildOptions>::OptionInfo original,
    ChildOptions* (Options::*get_child)()) {
  return OptionInfo{original.type,
                    Convert<ChildOptions>(original.field, get_child),
                    original.env_setting, original.help_text,
                    original.default_is_true};
}

template <typename Options>
template <typename ChildOptions>
typename OptionsParser<Options>::Implication OptionsParser<Options>::Convert(
    typename OptionsParser<ChildOptions>::Implication original,
    ChildOptions* (Options::*get_child)()) {
  return Implication{original.type, original.name,
                     Convert<ChildOptions>(original.target_field, get_child),
                     original.target_value};
}

template <typename Options>
template <typename ChildOptions>
void OptionsParser<Options>::Insert(
    const OptionsParser<ChildOptions>& child_options_parser,
    ChildOptions* (Options::*get_child)()) {
  for (const auto& entry : child_options_parser.options_) {
    options_.emplace(entry.first,
                     Convert<ChildOptions>(entry.second, get_child));
  }
  for (const auto& entry : child_options_parser.aliases_)
    aliases_.emplace(entry.first, entry.second);
  for (const auto& entry : child_options_parser.implications_) {
    implications_.emplace(entry.first,
                          Convert<ChildOptions>(entry.second, get_child));
  }
}

inline std::string NotAllowedInEnvErr(const std::string& arg) {
  return arg + " is not allowed in VORN_OPTIONS";
}

inline std::string RequiresArgumentErr(const std::string& arg) {
  return arg + " requires an argument";
}

inline std::string NegationImpliesBooleanError(const std::string& arg) {
  return arg + " is an invalid negation because it is not a boolean option";
}

template <typename Options>
void OptionsParser<Options>::Parse(
    std::vector<std::string>* const orig_args,
    std::vector<std::string>* const exec_args,
    std::vector<std::string>* const v8_args, Options* const options,
    OptionEnvvarSettings required_env_settings,
    std::vector<std::string>* const errors) const {
  ArgsInfo args(orig_args, exec_args);

  if (v8_args->empty()) v8_args->push_back(args.program_name());

  while (!args.empty() && errors->empty()) {
    if (args.first().size() <= 1 || args.first()[0] != '-') break;

    const std::string arg = args.pop_first();
    if (arg == "--") {
      if (required_env_settings == kAllowedInEnvironment)
        errors->push_back(NotAllowedInEnvErr("--"));
      break;
    }

    std::string name;
    std::string value;
    bool has_inline_value = false;
    std::string display_name;
    const std::string::size_type equals_index = arg.find('=');
    if (arg.compare(0, 2, "--") == 0 && equals_index != std::string::npos) {
      name = arg.substr(0, equals_index);
      value = arg.substr(equals_index + 1);
      has_inline_value = true;
      display_name = name + "=";
    } else {
      name = arg;
      display_name = arg;
    }

    // --trace_warnings selects --trace-warnings.
    for (size_t i = 2; i < name.size(); i++) {
      if (name[i] == '_') name[i] = '-';
    }

    bool is_negation = false;
    if (name.compare(0, 5, "--no-") == 0) {
      is_negation = true;
      name.erase(2, 3);
    }

    for (;;) {
      auto it = aliases_.find(name);
      if (it == aliases_.end() && has_inline_value)
        it = aliases_.find(name + "=");
      if (it == aliases_.end() && !args.empty() && !args.first().empty() &&
          args.first()[0] != '-') {
        it = aliases_.find(name + " <arg>");
      }
      if (it == aliases_.end()) break;

      const std::string prev_name = std::move(name);
      const std::vector<std::string>& expansion = it->second;
      name = expansion.front();
      if (expansion.size() > 1) {
        args.pending_args.insert(args.pending_args.begin(),
                                 expansion.begin() + 1, expansion.end());
      }
      // An alias may expand to itself plus further arguments.
      if (name == prev_name) break;
    }

    auto it = options_.find(name);

    if ((it == options_.end() ||
         it->second.env_setting == kDisallowedInEnvironment) &&
        required_env_settings == kAllowedInEnvironment) {
      errors->push_back(NotAllowedInEnvErr(display_name));
      break;
    }

    {
      std::string implied_name = name;
      if (is_negation) implied_name.insert(2, "no-");
      auto range = implications_.equal_range(implied_name);
      for (auto imp = range.first; imp != range.second; ++imp) {
        if (imp->second.type == kV8Option) {
          v8_args->push_back(imp->second.name);
        } else {
          *Lookup<bool>(imp->second.target_field, options) =
              imp->second.target_value;
        }
      }
    }

    if (it == options_.end()) {
      v8_args->push_back(arg);
      continue;
    }

    const OptionInfo& info = it->second;

    if (is_negation && info.type != kBoolean && info.type != kV8Option) {
      errors->push_back(NegationImpliesBooleanError(arg));
      break;
    }

    if (info.type != kNoOp && info.type != kV8Option &&
        info.type != kBoolean) {
      if (has_inline_value) {
        if (value.empty()) {
          errors->push_back(RequiresArgumentErr(display_name));
          break;
        }
      } else {
        if (args.empty()) {
          errors->push_back(RequiresArgumentErr(display_name));
          break;
        }
        value = args.pop_first();
        if (!value.empty() && value[0] == '-') {
          errors->push_back(RequiresArgumentErr(display_name));
          break;
        }
        // "\-x" is how a value that begins with '-' is written.
        if (value.compare(0, 2, "\\-") == 0) value.erase(0, 1);
      }
    }

    switch (info.type) {
      case kNoOp:
        break;
      case kV8Option:
        v8_args->push_back(arg);
        break;
      case kBoolean:
        *Lookup<bool>(info.field, options) = !is_negation;
        break;
      case kInteger:
        *Lookup<int64_t>(info.field, options) =
            std::strtoll(value.c_str(), nullptr, 10);
        break;
      case kUInteger: {
        // Only plain digits: strtoull would take "-1" as a huge number.
        char* end = nullptr;
        errno = 0;
        uint64_t number = std::strtoull(value.c_str(), &end, 10);
        if (value[0] < '0' || value[0] > '9' || errno == ERANGE) {
          errors->push_back("invalid value for " + name);
          break;
        }
        *Lookup<uint64_t>(info.field, options) = number;
        break;
      }
      case kString:
        *Lookup<std::string>(info.field, options) = value;
        break;
      case kStringList:
        Lookup<std::vector<std::string>>(info.field, options)
            ->emplace_back(value);
        break;
      case kHostPort:
        Lookup<HostPort>(info.field, options)
            ->Update(SplitHostPort(value, errors));
        break;
      default:
        UNREACHABLE();
    }
  }
  options->CheckOptions(errors, orig_args);
}

}  // namespace options_parser
}  // namespace vorn

#endif  // SRC_VORN_OPTIONS_INL_H_
