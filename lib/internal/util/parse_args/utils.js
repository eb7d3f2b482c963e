'use strict';

// Predicates over single command-line arguments for util.parseArgs. An
// argument is classified by its shape and by the configured options.

const {
  ArrayPrototypeFind,
  ObjectEntries,
  ObjectPrototypeHasOwnProperty,
  StringPrototypeCharAt,
  StringPrototypeIncludes,
  StringPrototypeStartsWith,
} = primordials;

const { validateObject } = require('internal/validators');

// The named property of an option's configuration, or undefined when the
// option or the property is not configured (inherited values are ignored).
function optionsGetOwn(options, longOption, prop) {
  if (ObjectPrototypeHasOwnProperty(options, longOption)) {
    const option = options[longOption];
    if (ObjectPrototypeHasOwnProperty(option, prop)) return option[prop];
  }
  return undefined;
}

function objectGetOwn(object, prop) {
  if (ObjectPrototypeHasOwnProperty(object, prop)) return object[prop];
  return undefined;
}

// Arguments that an option would take as its value although the user more
// likely forgot that value: they look like options.
function isOptionLikeValue(value) {
  if (value == null) return false;
  return value.length > 1 && StringPrototypeCharAt(value, 0) === '-';
}

// "-f": a single short option.
function isLoneShortOption(arg) {
  return arg.length === 2 &&
    StringPrototypeCharAt(arg, 0) === '-' &&
    StringPrototypeCharAt(arg, 1) !== '-';
}

// "--foo": a long option without an inline value.
function isLoneLongOption(arg) {
  return arg.length > 2 &&
    StringPrototypeStartsWith(arg, '--') &&
    !StringPrototypeIncludes(arg, '=', 3);
}

// "--foo=bar": a long option with an inline value (possibly empty).
function isLongOptionAndValue(arg) {
  return arg.length > 2 &&
    StringPrototypeStartsWith(arg, '--') &&
    StringPrototypeIncludes(arg, '=', 3);
}

// "-abc" where the first letter is not a string option: each letter is an
// option of its own, and a string option among them takes the rest.
function isShortOptionGroup(arg, options) {
  if (arg.length <= 2) return false;
  if (StringPrototypeCharAt(arg, 0) !== '-') return false;
  if (StringPrototypeCharAt(arg, 1) === '-') return false;
  const firstShort = StringPrototypeCharAt(arg, 1);
  const longOption = findLongOptionForShort(firstShort, options);
  return optionsGetOwn(options, longOption, 'type') !== 'string';
}

// "-fBAR" where f is a string option: the option and its value.
function isShortOptionAndValue(arg, options) {
  validateObject(options, 'options');
  if (arg.length <= 2) return false;
  if (StringPrototypeCharAt(arg, 0) !== '-') return false;
  if (StringPrototypeCharAt(arg, 1) === '-') return false;
  const shortOption = StringPrototypeCharAt(arg, 1);
  const longOption = findLongOptionForShort(shortOption, options);
  return optionsGetOwn(options, longOption, 'type') === 'string';
}

// The long name whose `short` is the given letter, or the letter itself.
function findLongOptionForShort(shortOption, options) {
  validateObject(options, 'options');
  const longOptionEntry = ArrayPrototypeFind(
    ObjectEntries(options),
    ({ 1: optionConfig }) => objectGetOwn(optionConfig, 'short') === shortOption,
  );
  return longOptionEntry?.[0] ?? shortOption;
}

module.exports = {
  findLongOptionForShort,
  isLoneLongOption,
  isLoneShortOption,
  isLongOptionAndValue,
  isOptionLikeValue,
  isShortOptionAndValue,
  isShortOptionGroup,
  objectGetOwn,
  optionsGetOwn,
};
