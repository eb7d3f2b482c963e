'use strict';

// Network imports (--experimental-network-imports): one GET per URL for the
// thread, shared by concurrent imports. Plain http: reaches loopback hosts
// only, checked on the first request, on every redirect and against the
// address actually connected to.

const {
  ObjectPrototypeHasOwnProperty,
  PromisePrototypeThen,
  SafeMap,
  StringPrototypeEndsWith,
  StringPrototypeSlice,
  StringPrototypeStartsWith,
} = primordials;
const {
  ERR_MODULE_NOT_FOUND,
  ERR_NETWORK_IMPORT_BAD_RESPONSE,
  ERR_NETWORK_IMPORT_DISALLOWED,
} = require('internal/errors').codes;
const { URL } = require('internal/url');
const net = require('net');

// URL text to a pending promise of an entry or the entry itself.
const cacheForGET = new SafeMap();

let HTTPSAgent;
function HTTPSGet(url, opts) {
  const https = require('https');
  HTTPSAgent ??= new https.Agent({ keepAlive: true });
  return https.get(url, { agent: HTTPSAgent, ...opts });
}

let HTTPAgent;
function HTTPGet(url, opts) {
  const http = require('http');
  HTTPAgent ??= new http.Agent({ keepAlive: true });
  return http.get(url, { agent: HTTPAgent, ...opts });
}

function isLoopback(address, family) {
  if (typeof address !== 'string') return false;
  // An IPv4 address seen through an IPv6 socket.
  if (StringPrototypeStartsWith(address, '::ffff:')) {
    address = StringPrototypeSlice(address, 7);
    family = 4;
  }
  if (family === 4 || family === 'IPv4' || net.isIPv4(address)) {
    return StringPrototypeStartsWith(address, '127.') && net.isIPv4(address);
  }
  return address === '::1';
}

function hostOf(parsed) {
  const { hostname } = parsed;
  if (StringPrototypeStartsWith(hostname, '[') &&
      StringPrototypeEndsWith(hostname, ']')) {
    return StringPrototypeSlice(hostname, 1, -1);
  }
  return hostname;
}

// The loopback address an http: URL may be fetched from, or an error.
async function checkLoopback(parsed, parentURL) {
  let address;
  let family;
  try {
    ({ address, family } = await require('dns/promises').lookup(
      hostOf(parsed), { verbatim: true }));
  } catch {
    // A name that does not resolve is not local.
  }
  if (!isLoopback(address, family)) {
    throw new ERR_NETWORK_IMPORT_DISALLOWED(
      parsed.href, parentURL,
      'http can only be used to load local resources (use https instead).');
  }
  return { address, family };
}

const redirectStatuses = new SafeMap([
  [300, true], [301, true], [302, true], [303, true], [307, true], [308, true],
]);

function collectBody(res) {
  let stream = res;
  const encoding = res.headers['content-encoding'];
  if (encoding === 'br') {
    stream = res.pipe(require('zlib').createBrotliDecompress());
  } else if (encoding === 'gzip' || encoding === 'deflate') {
    stream = res.pipe(require('zlib').createUnzip());
  }
  return new Promise((resolve, reject) => {
    const chunks = [];
    stream.on('data', (chunk) => chunks.push(chunk));
    stream.once('error', reject);
    res.once('error', reject);
    stream.once('end', () => resolve(require('buffer').Buffer.concat(chunks)));
  });
}

function fetchWithRedirects(parsed, parentURL) {
  const existing = cacheForGET.get(parsed.href);
  if (existing) return existing;

  const result = (async () => {
    let lookup;
    if (parsed.protocol === 'http:') {
      const { address, family } = await checkLoopback(parsed, parentURL);
      // Connect to the address that was checked, not to a second lookup.
      lookup = (hostname, options, callback) => {
        if (typeof options === 'function') callback = options;
        if (options?.all) callback(null, [{ address, family }]);
        else callback(null, address, family);
      };
    }
    const handler = parsed.protocol === 'http:' ? HTTPGet : HTTPSGet;
    const req = handler(parsed, {
      headers: { Accept: '*/*' },
      lookup,
    });
    try {
      const res = await new Promise((resolve, reject) => {
        req.once('response', resolve);
        req.once('error', reject);
      });

      if (parsed.protocol === 'http:' &&
          !isLoopback(req.socket?.remoteAddress, req.socket?.remoteFamily)) {
        res.resume();
        throw new ERR_NETWORK_IMPORT_DISALLOWED(
          parsed.href, parentURL,
          'http can only be used to load local resources (use https ' +
          'instead).');
      }

      const status = res.statusCode;
      if (redirectStatuses.has(status) &&
          ObjectPrototypeHasOwnProperty(res.headers, 'location')) {
        res.resume();
        const location = new URL(res.headers.location, parsed);
        if (location.protocol !== 'http:' && location.protocol !== 'https:') {
          throw new ERR_NETWORK_IMPORT_DISALLOWED(
            res.headers.location,
            parsed.href,
            'cannot redirect to non-network location');
        }
        // The target is checked as a request of its own would be.
        const entry = await fetchWithRedirects(location, parsed.href);
        cacheForGET.set(parsed.href, entry);
        return entry;
      }
      if (status === 404) {
        res.resume();
        const err = new ERR_MODULE_NOT_FOUND(parsed.href, parentURL);
        err.message = `Cannot find module '${parsed.href}', HTTP 404`;
        throw err;
      }
      if (status < 200 || status > 299) {
        res.resume();
        throw new ERR_NETWORK_IMPORT_BAD_RESPONSE(
          parsed.href, `HTTP response returned status code of ${status}`);
      }
      const contentType = res.headers['content-type'];
      if (!contentType) {
        res.resume();
        throw new ERR_NETWORK_IMPORT_BAD_RESPONSE(
          parsed.href, "the 'Content-Type' header is required");
      }
      const entry = {
        resolvedHREF: parsed.href,
        headers: {
          'content-type': contentType,
        },
        body: undefined,
      };
      entry.body = PromisePrototypeThen(collectBody(res), (buffer) => {
        entry.body = buffer;
        return buffer;
      });
      cacheForGET.set(parsed.href, entry);
      await entry.body;
      return entry;
    } finally {
      req.destroy();
    }
  })();
  cacheForGET.set(parsed.href, result);
  return result;
}

function fetchModule(parsed, { parentURL } = {}) {
  return fetchWithRedirects(parsed, parentURL);
}

module.exports = {
  fetchModule,
};
