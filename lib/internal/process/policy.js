'use strict';

// This thread's policy manifest, set once by pre-execution (or, on a
// worker, from the text its parent hands over) before any user code.

const {
  JSONParse,
  ObjectFreeze,
  ObjectSetPrototypeOf,
} = primordials;

const { ERR_MANIFEST_TDZ } = require('internal/errors').codes;
const { Manifest } = require('internal/policy/manifest');

let manifest;
let manifestSrc;
let manifestURL;

// Every object and array of the document is frozen without a prototype as
// it is parsed.
function freeze(key, value) {
  if (value !== null && typeof value === 'object') {
    ObjectSetPrototypeOf(value, null);
    ObjectFreeze(value);
  }
  return value;
}

module.exports = ObjectFreeze({
  __proto__: null,
  setup(src, url) {
    manifestSrc = src;
    manifestURL = url;
    if (src === null) {
      manifest = null;
      return;
    }
    manifest = new Manifest(JSONParse(src, freeze), url);
  },

  get manifest() {
    if (manifest === undefined) throw new ERR_MANIFEST_TDZ();
    return manifest;
  },

  get src() {
    if (manifestSrc === undefined) throw new ERR_MANIFEST_TDZ();
    return manifestSrc;
  },

  get url() {
    if (manifestURL === undefined) throw new ERR_MANIFEST_TDZ();
    return manifestURL;
  },

  assertIntegrity(moduleURL, content) {
    this.manifest.assertIntegrity(moduleURL, content);
  },
});
