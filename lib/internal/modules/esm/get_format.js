'use strict';

// The format of a resolved URL: by scheme, then by extension, package type
// or MIME type.

const {
  ObjectPrototypeHasOwnProperty,
  PromisePrototypeThen,
  PromiseResolve,
  RegExpPrototypeExec,
  StringPrototypeIndexOf,
  StringPrototypeLastIndexOf,
  StringPrototypeSlice,
} = primordials;
const { basename, dirname, relative } = require('path');
const { getOptionValue } = require('internal/options');
const {
  extensionFormatMap,
  getLegacyExtensionFormat,
  mimeToFormat,
} = require('internal/modules/esm/formats');
const { URL, fileURLToPath } = require('internal/url');
const { ERR_UNKNOWN_FILE_EXTENSION } = require('internal/errors').codes;

const experimentalNetworkImports =
  getOptionValue('--experimental-network-imports');
const experimentalSpecifierResolution =
  getOptionValue('--experimental-specifier-resolution');

const protocolHandlers = {
  '__proto__': null,
  'data:': getDataProtocolModuleFormat,
  'file:': getFileProtocolModuleFormat,
  'http:': getHttpProtocolModuleFormat,
  'https:': getHttpProtocolModuleFormat,
  'vorn:'() { return 'builtin'; },
};

// type/subtype, parameters, an optional ";base64", then ",".
const dataURLMimeRegEx =
  /^([^/]+\/[^;,]+)(?:[^,]*?)(;base64)?,/;

function getDataProtocolModuleFormat(parsed) {
  const match = RegExpPrototypeExec(dataURLMimeRegEx, parsed.pathname);
  if (match === null) return null;
  return mimeToFormat(match[1]);
}

// The extension of the last path segment: from its last dot, "" when it
// has none or the dot starts it. Two searches rather than a call per
// character: this runs for every import, mostly in the engine's slower
// tiers.
function extensionOf(pathname) {
  const dot = StringPrototypeLastIndexOf(pathname, '.');
  if (dot <= 0 || pathname[dot - 1] === '/' ||
      StringPrototypeIndexOf(pathname, '/', dot) !== -1) {
    return '';
  }
  return StringPrototypeSlice(pathname, dot);
}

function getFileProtocolModuleFormat(url, context, ignoreErrors,
                                     pathname = url.pathname) {
  return formatOfExtension(url, extensionOf(pathname), ignoreErrors);
}

function formatOfExtension(url, ext, ignoreErrors) {
  if (ext === '.js') {
    const { getPackageType } = require('internal/modules/esm/resolve');
    return getPackageType(url) === 'module' ? 'module' : 'commonjs';
  }

  const format = extensionFormatMap[ext];
  if (format) return format;

  if (experimentalSpecifierResolution !== 'vorn') {
    if (ignoreErrors) return undefined;
    const filepath = fileURLToPath(url);
    let suggestion = '';
    if (ext === '') {
      const { getPackageScopeConfig } =
        require('internal/modules/esm/resolve');
      const config = getPackageScopeConfig(url);
      if (config.type === 'module') {
        const fileBasename = basename(filepath);
        const relativePath =
          './' + relative(dirname(config.pjsonPath), filepath);
        suggestion = 'Loading extensionless files is not supported inside of ' +
          '"type":"module" package.json contexts. The package.json file ' +
          `${config.pjsonPath} caused this "type":"module" context. Try ` +
          `changing ${filepath} to have a file extension. Note the "bin" ` +
          'field of package.json can point to a file with an extension, ' +
          'for example {"type":"module","bin":{"' + fileBasename +
          '":"' + relativePath + '.js"}}';
      }
    }
    throw new ERR_UNKNOWN_FILE_EXTENSION(ext, filepath, suggestion);
  }

  return getLegacyExtensionFormat(ext) ?? null;
}

function getHttpProtocolModuleFormat(url, context) {
  if (!experimentalNetworkImports) return;
  const { fetchModule } = require('internal/modules/esm/fetch_module');
  return PromisePrototypeThen(
    PromiseResolve(fetchModule(url, context)),
    (entry) => mimeToFormat(entry.headers['content-type']));
}

function defaultGetFormatWithoutErrors(url, context) {
  const parsed = typeof url === 'string' ? new URL(url) : url;
  if (!ObjectPrototypeHasOwnProperty(protocolHandlers, parsed.protocol))
    return null;
  return protocolHandlers[parsed.protocol](parsed, context, true);
}

// The guess for a file: URL whose pathname the caller has at hand.
function fileFormatWithoutErrors(url, pathname) {
  const ext = extensionOf(pathname);
  // Most extensions tell the format alone, without a package scope.
  if (ext !== '.js') {
    const format = extensionFormatMap[ext];
    if (format) return format;
  }
  return formatOfExtension(url, ext, true);
}

function defaultGetFormat(url, context) {
  const parsed = typeof url === 'string' ? new URL(url) : url;
  if (!ObjectPrototypeHasOwnProperty(protocolHandlers, parsed.protocol))
    return null;
  return protocolHandlers[parsed.protocol](parsed, context, false);
}

module.exports = {
  defaultGetFormat,
  defaultGetFormatWithoutErrors,
  extensionFormatMap,
  fileFormatWithoutErrors,
};
