'use strict';

const {
  StringPrototypeSlice,
  StringPrototypeStartsWith,
} = primordials;

const {
  getCLIOptions,
  getEmbedderOptions: getEmbedderOptionsFromBinding,
} = internalBinding('options');

// Each getCLIOptions() call converts every option under a process-wide
// lock, so the answers are cached until refreshOptions().
let optionsMap;
let aliasesMap;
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
}

function getOptionValue(optionName) {
  const options = getCLIOptionsFromBinding();
  if (StringPrototypeStartsWith(optionName, '--no-')) {
    const option = options.get('--' + StringPrototypeSlice(optionName, 5));
    return option && !option.value;
  }
  return options.get(optionName)?.value;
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
