'use strict';
// Flags: --expose-internals
// Dispatcher options: every checked Client option, the refused legacy
// options, Pool and Agent options, the global dispatcher property and the
// error classes' codes and default messages.

const assert = require('assert');
const { tolva } = require('./helpers');
const { Client, Pool, Agent, errors, setGlobalDispatcher, getGlobalDispatcher } = tolva;

const origin = 'http://127.0.0.1:9';
const badClientOptions = [
  [{ keepAlive: true }, 'unsupported keepAlive, use pipelining=0 instead'],
  [{ socketTimeout: 1 }, 'unsupported socketTimeout, use headersTimeout & bodyTimeout instead'],
  [{ requestTimeout: 1 }, 'unsupported requestTimeout, use headersTimeout & bodyTimeout instead'],
  [{ idleTimeout: 1 }, 'unsupported idleTimeout, use keepAliveTimeout instead'],
  [{ maxKeepAliveTimeout: 1 }, 'unsupported maxKeepAliveTimeout, use keepAliveMaxTimeout instead'],
  [{ maxHeaderSize: Infinity }, 'invalid maxHeaderSize'],
  [{ headersTimeout: 1.5 }, 'headersTimeout must be a positive integer or zero'],
  [{ headersTimeout: -1 }, 'headersTimeout must be a positive integer or zero'],
  [{ bodyTimeout: '1' }, 'bodyTimeout must be a positive integer or zero'],
  [{ keepAliveTimeout: 0 }, 'invalid keepAliveTimeout'],
  [{ keepAliveMaxTimeout: -5 }, 'invalid keepAliveMaxTimeout'],
  [{ keepAliveTimeoutThreshold: NaN }, 'invalid keepAliveTimeoutThreshold'],
  [{ connectTimeout: -1 }, 'invalid connectTimeout'],
  [{ maxCachedSessions: 1.5 }, 'maxCachedSessions must be a positive integer or zero'],
  [{ maxRequestsPerClient: -1 }, 'maxRequestsPerClient must be a positive number'],
  [{ maxResponseSize: -2 }, 'maxResponseSize must be a positive number'],
  [{ localAddress: 'localhost' }, 'localAddress must be valid string IP address'],
  [{ socketPath: 5 }, 'invalid socketPath'],
  [{ connect: 'x' }, 'connect must be a function or an object'],
  [{ maxRedirections: -1 }, 'maxRedirections must be a positive number'],
  [{ pipelining: -1 }, 'invalid pipelining'],
];
for (const [options, message] of badClientOptions) {
  for (const make of [() => new Client(origin, options), () => new Pool(origin, options)]) {
    assert.throws(make, { name: 'InvalidArgumentError', code: 'TOL_ERR_INVALID_ARG', message },
                  JSON.stringify(options));
  }
}

// The edges that are allowed.
for (const options of [
  { headersTimeout: 0, bodyTimeout: 0, connectTimeout: 0, maxResponseSize: -1 },
  { maxCachedSessions: 0, maxRequestsPerClient: 0, keepAliveTimeoutThreshold: -1 },
  { localAddress: '::1', pipelining: 0, connect: {} },
  { headersTimeout: null, keepAlive: undefined },
]) {
  new Client(origin, options).destroy();
}

for (const [url, message] of [
  ['ftp://127.0.0.1', 'invalid protocol'],
  ['http://127.0.0.1/path', 'invalid url'],
  ['http://127.0.0.1/?q', 'invalid url'],
  ['not a url', 'invalid url'],
  [42, 'invalid url'],
]) {
  assert.throws(() => new Client(url), { code: 'TOL_ERR_INVALID_ARG', message }, String(url));
}

for (const [make, message] of [
  [() => new Pool(origin, { connections: -1 }), 'invalid connections'],
  [() => new Pool(origin, { factory: 1 }), 'factory must be a function.'],
  [() => new Agent({ factory: {} }), 'factory must be a function.'],
  [() => new Agent({ maxRedirections: 1.5 }), 'maxRedirections must be a positive number'],
  [() => new Agent({ connect: 3 }), 'connect must be a function or an object'],
]) {
  assert.throws(make, { code: 'TOL_ERR_INVALID_ARG', message });
}

// A dispatch without a usable origin or handler, and on a closed client.
{
  const agent = new Agent();
  const seen = [];
  const handler = { onError: (err) => seen.push(err.message) };
  assert.strictEqual(agent.dispatch({ path: '/', method: 'GET' }, handler), false);
  assert.strictEqual(agent.dispatch(null, handler), false);
  assert.deepStrictEqual(seen, ['opts.origin must be a non-empty string or URL.',
                                'opts must be an object.']);
  assert.throws(() => agent.dispatch({}, null), { message: 'handler must be an object' });
  const client = new Client(origin);
  client.close();
  client.dispatch({ path: '/', method: 'GET' }, handler);
  client.destroy();
  assert.strictEqual(seen[2], 'The client is closed');
}

// The global dispatcher: an Agent, writable but neither enumerable nor
// configurable, replaced only by something that can dispatch.
{
  const key = Symbol.for('tolva.globalDispatcher.1');
  const descriptor = Object.getOwnPropertyDescriptor(globalThis, key);
  assert(descriptor.value instanceof Agent);
  assert.deepStrictEqual([descriptor.writable, descriptor.enumerable, descriptor.configurable],
                         [true, false, false]);
  for (const bad of [null, {}, { dispatch: 1 }, 'agent']) {
    assert.throws(() => setGlobalDispatcher(bad),
                  { code: 'TOL_ERR_INVALID_ARG', message: 'Argument agent must implement Agent' });
  }
  const previous = getGlobalDispatcher();
  const mine = { dispatch() { return true; } };
  setGlobalDispatcher(mine);
  assert.strictEqual(globalThis[key], mine);
  setGlobalDispatcher(previous);
}

// Error classes: name, code and default message.
for (const [className, name, code, message] of [
  ['ConnectTimeoutError', 'ConnectTimeoutError', 'TOL_ERR_CONNECT_TIMEOUT', 'Connect Timeout Error'],
  ['HeadersTimeoutError', 'HeadersTimeoutError', 'TOL_ERR_HEADERS_TIMEOUT', 'Headers Timeout Error'],
  ['HeadersOverflowError', 'HeadersOverflowError', 'TOL_ERR_HEADERS_OVERFLOW', 'Headers Overflow Error'],
  ['BodyTimeoutError', 'BodyTimeoutError', 'TOL_ERR_BODY_TIMEOUT', 'Body Timeout Error'],
  ['ResponseStatusCodeError', 'ResponseStatusCodeError', 'TOL_ERR_RESPONSE_STATUS_CODE',
   'Response Status Code Error'],
  ['InvalidArgumentError', 'InvalidArgumentError', 'TOL_ERR_INVALID_ARG', 'Invalid Argument Error'],
  ['InvalidReturnValueError', 'InvalidReturnValueError', 'TOL_ERR_INVALID_RETURN_VALUE',
   'Invalid Return Value Error'],
  ['RequestAbortedError', 'AbortError', 'TOL_ERR_ABORTED', 'Request aborted'],
  ['InformationalError', 'InformationalError', 'TOL_ERR_INFO', 'Request information'],
  ['RequestContentLengthMismatchError', 'RequestContentLengthMismatchError',
   'TOL_ERR_REQ_CONTENT_LENGTH_MISMATCH', 'Request body length does not match content-length header'],
  ['ResponseContentLengthMismatchError', 'ResponseContentLengthMismatchError',
   'TOL_ERR_RES_CONTENT_LENGTH_MISMATCH', 'Response body length does not match content-length header'],
  ['ClientDestroyedError', 'ClientDestroyedError', 'TOL_ERR_DESTROYED', 'The client is destroyed'],
  ['ClientClosedError', 'ClientClosedError', 'TOL_ERR_CLOSED', 'The client is closed'],
  ['SocketError', 'SocketError', 'TOL_ERR_SOCKET', 'Socket error'],
  ['NotSupportedError', 'NotSupportedError', 'TOL_ERR_NOT_SUPPORTED', 'Not supported error'],
  ['BalancedPoolMissingUpstreamError', 'MissingUpstreamError', 'TOL_ERR_BPL_MISSING_UPSTREAM',
   'No upstream has been added to the BalancedPool'],
  ['ResponseExceededMaxSizeError', 'ResponseExceededMaxSizeError', 'TOL_ERR_RES_EXCEEDED_MAX_SIZE',
   'Response content exceeded max size'],
]) {
  const err = new errors[className]();
  assert(err instanceof errors.TolvaError && err instanceof Error, className);
  assert.deepStrictEqual([err.name, err.code, err.message], [name, code, message]);
  assert.strictEqual(errors[className].name, className);
  assert.strictEqual(new errors[className]('own').message, 'own');
}
{
  const err = new errors.HTTPParserError('Invalid header value char', 'INVALID_HEADER_TOKEN', Buffer.from('x'));
  assert(!(err instanceof errors.TolvaError) && err instanceof Error);
  assert.deepStrictEqual([err.code, err.message, err.data],
                         ['HPE_INVALID_HEADER_TOKEN', 'Invalid header value char', 'x']);
}
