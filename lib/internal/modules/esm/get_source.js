'use strict';

// The bytes behind a file: or data: URL (and, with network imports, an
// http: or https: one), checked against the policy manifest.

const {
  ArrayPrototypeConcat,
  PromisePrototypeThen,
  RegExpPrototypeExec,
  decodeURIComponent,
} = primordials;
const { getOptionValue } = require('internal/options');
const { Buffer } = require('buffer');
const { URL } = require('internal/url');
const {
  ERR_INVALID_URL,
  ERR_UNSUPPORTED_ESM_URL_SCHEME,
} = require('internal/errors').codes;

const experimentalNetworkImports =
  getOptionValue('--experimental-network-imports');

const DATA_URL_PATTERN = /^[^/]+\/[^,;]+(?:[^,]*?)(;base64)?,([\s\S]*)$/;

let getPolicyManifest;

let readFileAsync;
function lazyReadFile() {
  readFileAsync ??= require('internal/fs/promises').exports.readFile;
  return readFileAsync;
}

function unsupportedScheme(parsed, networkFirst) {
  const network = networkFirst ? ['http', 'https'] : ['https', 'http'];
  return new ERR_UNSUPPORTED_ESM_URL_SCHEME(
    parsed, ArrayPrototypeConcat(['file', 'data'],
                                 experimentalNetworkImports ? network : []));
}

// A promise of { source, responseURL } of a URL; network loads report where
// redirects ended. Only called from async functions, which turn a throw
// into their rejection.
function fetchSource(url, context, networkFirst) {
  const parsed = typeof url === 'string' ? new URL(url) : url;
  // A file is one read: no async function of its own around it.
  if (parsed.protocol === 'file:') {
    return PromisePrototypeThen(readFileSource(parsed), (source) =>
      checkedSource(parsed, source, parsed.href));
  }
  return fetchOtherSource(url, parsed, context, networkFirst);
}

async function fetchOtherSource(url, parsed, context, networkFirst) {
  let source;
  let responseURL = parsed.href;
  if (parsed.protocol === 'data:') {
    const match = RegExpPrototypeExec(DATA_URL_PATTERN, parsed.pathname);
    if (!match) throw new ERR_INVALID_URL(`${url}`);
    const { 1: base64, 2: body } = match;
    source = Buffer.from(decodeURIComponent(body),
                         base64 ? 'base64' : 'utf8');
  } else if (experimentalNetworkImports &&
             (parsed.protocol === 'https:' || parsed.protocol === 'http:')) {
    const { fetchModule } = require('internal/modules/esm/fetch_module');
    const res = await fetchModule(parsed, context);
    source = await res.body;
    responseURL = res.resolvedHREF;
  } else {
    throw unsupportedScheme(parsed, networkFirst);
  }
  return checkedSource(parsed, source, responseURL);
}

// The bytes of a file: URL or of its path, unchecked: checkedSource checks
// them.
function readFileSource(urlOrPath) {
  return lazyReadFile()(urlOrPath);
}

// The source of a module file by the path its resolution found: one pool
// request opens, reads and closes it, without the async function of
// readFile around the request. Its promise settles with the text, decoded
// as the module translator decodes bytes, or with a Buffer while a policy
// manifest is there to check the bytes; for a file too large for one read,
// with the open descriptor, which readOpenedModuleFile reads.
let fsBinding;
let readOnlyFlags;
let smallReadLimit;
let policyManifest;
function readModuleFile(filepath) {
  if (fsBinding === undefined) {
    fsBinding = internalBinding('fs');
    readOnlyFlags = internalBinding('constants').fs.O_RDONLY;
    smallReadLimit =
      require('internal/fs/utils').constants.kReadFileBufferLength;
  }
  // Set up before anything loads, and never changed.
  if (policyManifest === undefined) {
    policyManifest =
      require('internal/modules/cjs/helpers').getPolicyManifest();
  }
  return fsBinding.readFileSmall(filepath, readOnlyFlags, smallReadLimit,
                                 fsBinding.kUsePromises, !policyManifest);
}

// What readFile does with a descriptor readFileSmall left open.
function readOpenedModuleFile(result) {
  return require('internal/fs/promises').readOpenedFile(result);
}

// { source, responseURL } once the source passed the policy manifest.
function checkedSource(parsed, source, responseURL) {
  getPolicyManifest ??= require('internal/modules/cjs/helpers').getPolicyManifest;
  const manifest = getPolicyManifest();
  if (manifest) manifest.assertIntegrity(parsed, source);
  return { source, responseURL };
}

// checkedSource for a module file known by its URL text, whose URL object
// `parse` gives: made only when a manifest is there to check against.
function checkFileSource(url, source, parse) {
  getPolicyManifest ??= require('internal/modules/cjs/helpers').getPolicyManifest;
  const manifest = getPolicyManifest();
  if (manifest) manifest.assertIntegrity(parse(url), source);
}

async function defaultGetSource(url, context = {}) {
  return (await fetchSource(url, context, false)).source;
}

module.exports = {
  checkFileSource,
  checkedSource,
  defaultGetSource,
  fetchSource,
  readFileSource,
  readModuleFile,
  readOpenedModuleFile,
};
