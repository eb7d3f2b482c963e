'use strict';

// The default load hook: the final format, then the source.

const { getOptionValue } = require('internal/options');
const { URL } = require('internal/url');
const { defaultGetFormat } = require('internal/modules/esm/get_format');
const { validateAssertions } = require('internal/modules/esm/assert');
const {
  checkedSource,
  fetchSource,
  readFileSource,
} = require('internal/modules/esm/get_source');
const {
  parseResolvedURL,
  resolvedFilePath,
} = require('internal/modules/esm/resolve');

async function defaultLoad(url, context = {}) {
  let responseURL = url;
  const { importAssertions } = context;
  let { format, source } = context;

  // Parsed once for the format and the source.
  const parsed = typeof url === 'string' ? parseResolvedURL(url) : new URL(url);
  if (format == null) {
    format = defaultGetFormat(parsed, context);
    // Only network URLs give a promise: the others cost no extra job.
    if (typeof format?.then === 'function') format = await format;
  }

  validateAssertions(url, format, importAssertions);

  if (format === 'builtin' || format === 'commonjs') {
    // Those translators read on their own.
    source = null;
  } else if (source == null) {
    if (parsed.protocol === 'file:') {
      // A file is awaited here, without the reaction fetchSource adds; the
      // path its resolution found is read as it is.
      const filepath =
        typeof url === 'string' ? resolvedFilePath(url) : undefined;
      ({ responseURL, source } = filepath !== undefined ?
        checkedSource(parsed, await readFileSource(filepath), url) :
        checkedSource(parsed, await readFileSource(parsed), parsed.href));
    } else {
      ({ responseURL, source } = await fetchSource(parsed, context, true));
    }
  }

  return {
    __proto__: null,
    format,
    responseURL,
    source,
  };
}

module.exports = {
  defaultLoad,
  networkImports: getOptionValue('--experimental-network-imports'),
};
