'use strict';

// util.parseArgs: command-line arguments to option values and positionals.
//
// The arguments are first turned into tokens (options with their values,
// positionals, the "--" terminator), then the tokens are checked against
// the configuration and stored. Options are of type "string" or "boolean",
// with an optional one-letter `short` alias, `multiple` to collect every
// occurrence and a `default` used when the option is absent.

const {
  ArrayIsArray,
  ArrayPrototypeForEach,
  ArrayPrototypeIncludes,
  ArrayPrototypePush,
  ArrayPrototypeShift,
  ArrayPrototypeSlice,
  ArrayPrototypeUnshiftApply,
  ObjectEntries,
  ObjectPrototypeHasOwnProperty: ObjectHasOwn,
  StringPrototypeCharAt,
  StringPrototypeIndexOf,
  StringPrototypeSlice,
  StringPrototypeStartsWith,
} = primordials;

const {
  validateArray,
  validateBoolean,
  validateBooleanArray,
  validateObject,
  validateString,
  validateStringArray,
  validateUnion,
} = require('internal/validators');

const {
  findLongOptionForShort,
  isLoneLongOption,
  isLoneShortOption,
  isLongOptionAndValue,
  isOptionLikeValue,
  isShortOptionAndValue,
  isShortOptionGroup,
  objectGetOwn,
  optionsGetOwn,
} = require('internal/util/parse_args/utils');

const {
  codes: {
    ERR_INVALID_ARG_VALUE,
    ERR_PARSE_ARGS_INVALID_OPTION_VALUE,
    ERR_PARSE_ARGS_UNKNOWN_OPTION,
    ERR_PARSE_ARGS_UNEXPECTED_POSITIONAL,
  },
} = require('internal/errors');

// The arguments of the running program: after the executable and the
// script, or only after the executable for -e and -p.
function getMainArgs() {
  const execArgv = process.execArgv;
  if (ArrayPrototypeIncludes(execArgv, '-e') ||
      ArrayPrototypeIncludes(execArgv, '--eval') ||
      ArrayPrototypeIncludes(execArgv, '-p') ||
      ArrayPrototypeIncludes(execArgv, '--print')) {
    return ArrayPrototypeSlice(process.argv, 1);
  }
  return ArrayPrototypeSlice(process.argv, 2);
}

// Throws when a token does not fit its option in strict mode.
function checkOptionUsage(config, token) {
  if (!ObjectHasOwn(config.options, token.name)) {
    throw new ERR_PARSE_ARGS_UNKNOWN_OPTION(
      token.rawName, config.allowPositionals);
  }

  const short = optionsGetOwn(config.options, token.name, 'short');
  const shortAndLong = `${short ? `-${short}, ` : ''}--${token.name}`;
  const type = optionsGetOwn(config.options, token.name, 'type');
  if (type === 'string' && typeof token.value !== 'string') {
    throw new ERR_PARSE_ARGS_INVALID_OPTION_VALUE(
      `Option '${shortAndLong} <value>' argument missing`);
  }
  if (type === 'boolean' && token.value != null) {
    throw new ERR_PARSE_ARGS_INVALID_OPTION_VALUE(
      `Option '${shortAndLong}' does not take an argument`);
  }
}

// Stores one option's value: booleans as true, strings as given, unknown
// options (non-strict) as their inline value or true.
function storeOption(longOption, optionValue, options, values) {
  if (longOption === '__proto__') return;  // No pollution of the result.
  const newValue = optionValue ?? true;
  if (optionsGetOwn(options, longOption, 'multiple')) {
    if (values[longOption] === undefined) {
      values[longOption] = [newValue];
    } else {
      ArrayPrototypePush(values[longOption], newValue);
    }
  } else {
    values[longOption] = newValue;
  }
}

function storeDefaultOption(longOption, optionValue, values) {
  if (longOption === '__proto__') return;
  values[longOption] = optionValue;
}

// The arguments as tokens. Short-option groups are expanded in place so
// that every option token names one option.
function argsToTokens(args, options) {
  const tokens = [];
  let index = -1;
  let groupCount = 0;

  const remainingArgs = ArrayPrototypeSlice(args);
  // "-f" or "--foo" alone: a string option takes the next argument as its
  // value. Returns whether it did.
  function pushLoneOption(longOption, rawName) {
    let value;
    let inlineValue;
    if (optionsGetOwn(options, longOption, 'type') === 'string' &&
        remainingArgs.length > 0) {
      value = ArrayPrototypeShift(remainingArgs);
      inlineValue = false;
    }
    ArrayPrototypePush(tokens, {
      kind: 'option', name: longOption, rawName, index, value, inlineValue,
    });
    return value != null;
  }

  while (remainingArgs.length > 0) {
    const arg = ArrayPrototypeShift(remainingArgs);
    if (groupCount > 0) {
      groupCount--;
    } else {
      index++;
    }

    if (arg === '--') {
      ArrayPrototypePush(tokens, { kind: 'option-terminator', index });
      ArrayPrototypeForEach(remainingArgs, (value) => {
        ArrayPrototypePush(tokens, { kind: 'positional', index: ++index, value });
      });
      break;
    }

    if (isLoneShortOption(arg)) {
      const longOption =
        findLongOptionForShort(StringPrototypeCharAt(arg, 1), options);
      if (pushLoneOption(longOption, arg)) ++index;
      continue;
    }

    if (isShortOptionGroup(arg, options)) {
      // "-abc" becomes "-a", "-b", "-c"; a string option takes the rest of
      // the group as its value ("-abVALUE" with b a string option).
      const expanded = [];
      for (let i = 1; i < arg.length; i++) {
        const shortOption = StringPrototypeCharAt(arg, i);
        const longOption = findLongOptionForShort(shortOption, options);
        if (optionsGetOwn(options, longOption, 'type') !== 'string' ||
            i === arg.length - 1) {
          ArrayPrototypePush(expanded, `-${shortOption}`);
        } else {
          ArrayPrototypePush(expanded, `-${StringPrototypeSlice(arg, i)}`);
          break;
        }
      }
      ArrayPrototypeUnshiftApply(remainingArgs, expanded);
      groupCount = expanded.length;
      continue;
    }

    if (isShortOptionAndValue(arg, options)) {
      const shortOption = StringPrototypeCharAt(arg, 1);
      const longOption = findLongOptionForShort(shortOption, options);
      const value = StringPrototypeSlice(arg, 2);
      ArrayPrototypePush(tokens, {
        kind: 'option', name: longOption, rawName: `-${shortOption}`,
        index, value, inlineValue: true,
      });
      continue;
    }

    if (isLoneLongOption(arg)) {
      if (pushLoneOption(StringPrototypeSlice(arg, 2), arg)) ++index;
      continue;
    }

    if (isLongOptionAndValue(arg)) {
      const equalIndex = StringPrototypeIndexOf(arg, '=');
      const longOption = StringPrototypeSlice(arg, 2, equalIndex);
      const value = StringPrototypeSlice(arg, equalIndex + 1);
      ArrayPrototypePush(tokens, {
        kind: 'option', name: longOption, rawName: `--${longOption}`,
        index, value, inlineValue: true,
      });
      continue;
    }

    ArrayPrototypePush(tokens, { kind: 'positional', index, value: arg });
  }
  return tokens;
}

function validateOptionsConfig(options) {
  validateObject(options, 'options');
  ArrayPrototypeForEach(ObjectEntries(options), ({ 0: longOption, 1: optionConfig }) => {
    validateObject(optionConfig, `options.${longOption}`);

    const optionType = objectGetOwn(optionConfig, 'type');
    validateUnion(optionType, `options.${longOption}.type`, ['string', 'boolean']);

    if (ObjectHasOwn(optionConfig, 'short')) {
      const shortOption = optionConfig.short;
      validateString(shortOption, `options.${longOption}.short`);
      if (shortOption.length !== 1) {
        throw new ERR_INVALID_ARG_VALUE(
          `options.${longOption}.short`, shortOption,
          'must be a single character');
      }
    }

    const multipleOption = objectGetOwn(optionConfig, 'multiple');
    if (ObjectHasOwn(optionConfig, 'multiple')) {
      validateBoolean(multipleOption, `options.${longOption}.multiple`);
    }

    const defaultValue = objectGetOwn(optionConfig, 'default');
    if (defaultValue !== undefined) {
      const name = `options.${longOption}.default`;
      if (optionType === 'string' && !multipleOption) {
        validateString(defaultValue, name);
      } else if (optionType === 'string') {
        validateStringArray(defaultValue, name);
      } else if (!multipleOption) {
        validateBoolean(defaultValue, name);
      } else {
        validateBooleanArray(defaultValue, name);
      }
    }
  });
}

function parseArgs(config = { __proto__: null }) {
  validateObject(config, 'config');
  const args = objectGetOwn(config, 'args') ?? getMainArgs();
  const strict = objectGetOwn(config, 'strict') ?? true;
  const allowPositionals = objectGetOwn(config, 'allowPositionals') ?? !strict;
  const returnTokens = objectGetOwn(config, 'tokens') ?? false;
  const options = objectGetOwn(config, 'options') ?? { __proto__: null };
  const parseConfig = { args, strict, options, allowPositionals };

  validateArray(args, 'args');
  validateBoolean(strict, 'strict');
  validateBoolean(allowPositionals, 'allowPositionals');
  validateBoolean(returnTokens, 'tokens');
  validateOptionsConfig(options);

  const tokens = argsToTokens(args, options);

  const result = {
    values: { __proto__: null },
    positionals: [],
  };
  if (returnTokens) {
    result.tokens = tokens;
  }

  ArrayPrototypeForEach(tokens, (token) => {
    if (token.kind === 'option') {
      if (strict) {
        checkOptionUsage(parseConfig, token);
        // A value taken from the next argument that looks like an option
        // is most likely a missing value.
        if (token.inlineValue === false && isOptionLikeValue(token.value)) {
          const example = StringPrototypeStartsWith(token.rawName, '--') ?
            `'${token.rawName}=-XYZ'` :
            `'--${token.name}=-XYZ' or '${token.rawName}-XYZ'`;
          throw new ERR_PARSE_ARGS_INVALID_OPTION_VALUE(
            `Option '${token.rawName}' argument is ambiguous.\n` +
            'Did you forget to specify the option argument for ' +
            `'${token.rawName}'?\nTo specify an option argument starting ` +
            `with a dash use ${example}.`);
        }
      }
      storeOption(token.name, token.value, options, result.values);
    } else if (token.kind === 'positional') {
      if (!allowPositionals) {
        throw new ERR_PARSE_ARGS_UNEXPECTED_POSITIONAL(token.value);
      }
      ArrayPrototypePush(result.positionals, token.value);
    }
  });

  ArrayPrototypeForEach(ObjectEntries(options), ({ 0: longOption, 1: optionConfig }) => {
    const mustSetDefault = result.values[longOption] === undefined &&
      objectGetOwn(optionConfig, 'default') !== undefined;
    if (mustSetDefault) {
      // A default list is copied, so that the result never aliases it.
      const value = objectGetOwn(optionConfig, 'default');
      storeDefaultOption(longOption,
                         ArrayIsArray(value) ? ArrayPrototypeSlice(value) : value,
                         result.values);
    }
  });

  return result;
}

module.exports = {
  parseArgs,
};
