'use strict';

const {
  SafeMap,
  StringPrototypeSlice,
  StringPrototypeStartsWith,
} = primordials;

const {
  getCLIOptions,
  getCLIOptionValue,
  getEmbedderOptions: getEmbedderOptionsFromBinding,
} = internalBinding('options');

// Each getCLIOptions() call converts every option under a process-wide
// lock, so the answers are cached until refreshOptions().
let optionsMap;
let aliasesMap;
// Until the whole table is needed, options are read one at a time and kept
// here (also until refreshOptions()), so a read sees the same value and
// object every time.
let optionValues;
const kUnknownOption = { __proto__: null };
let embedderOptions;
let warnOnAllowUnauthorized = true;

function getCLIOptionsFromBinding() {
  if (!optionsMap) ({ options: optionsMap } = getCLIOptions());
  return optionsMap;
}

function getAliasesFromBinding() {
  if (!aliasesMap) ({ aliases: aliasesMap } = getCLIOptions());
  return aliasesMap;
}

function getEmbedderOptions() {
  if (!embedderOptions) embedderOptions = getEmbedderOptionsFromBinding();
  return embedderOptions;
}

function refreshOptions() {
  optionsMap = undefined;
  aliasesMap = undefined;
  optionValues = undefined;
}

// The value of a known option, or kUnknownOption.
function readOptionValue(name) {
  // Every option name is a string.
  if (typeof name !== 'string') return kUnknownOption;
  if (optionValues === undefined) {
    optionValues = new SafeMap();
  } else {
    const value = optionValues.get(name);
    if (value !== undefined || optionValues.has(name)) return value;
  }
  let value;
  if (optionsMap !== undefined) {
    const option = optionsMap.get(name);
    value = option === undefined ? kUnknownOption : option.value;
  } else {
    value = getCLIOptionValue(name, kUnknownOption);
  }
  optionValues.set(name, value);
  return value;
}

function getOptionValue(optionName) {
  // Indexing, not the uncurried startsWith: hot paths read options per call.
  if (typeof optionName === 'string' ?
    optionName[4] === '-' && optionName[3] === 'o' && optionName[2] === 'n' &&
      optionName[1] === '-' && optionName[0] === '-' :
    StringPrototypeStartsWith(optionName, '--no-')) {
    const value = readOptionValue('--' + StringPrototypeSlice(optionName, 5));
    return value === kUnknownOption ? undefined : !value;
  }
  const value = readOptionValue(optionName);
  return value === kUnknownOption ? undefined : value;
}

function getAllowUnauthorized() {
  const allowUnauthorized = process.env.VORN_TLS_REJECT_UNAUTHORIZED === '0';
  if (allowUnauthorized && warnOnAllowUnauthorized) {
    warnOnAllowUnauthorized = false;
    process.emitWarning(
      'Setting the VORN_TLS_REJECT_UNAUTHORIZED ' +
      'environment variable to \'0\' makes TLS connections ' +
      'and HTTPS requests insecure by disabling ' +
      'certificate verification.');
  }
  return allowUnauthorized;
}

module.exports = {
  get options() {
    return getCLIOptionsFromBinding();
  },
  get aliases() {
    return getAliasesFromBinding();
  },
  getOptionValue,
  getAllowUnauthorized,
  getEmbedderOptions,
  refreshOptions,
};
