'use strict';

const {
  PromisePrototypeThen,
  PromiseResolve,
} = primordials;
const {
  ERR_INVALID_ARG_TYPE,
  ERR_WEBASSEMBLY_RESPONSE,
} = require('internal/errors').codes;

let tolva;
function lazyTolva() {
  tolva ??= require('internal/deps/tolva/tolva');
  return tolva;
}

// Called by the engine for WebAssembly.compileStreaming and
// instantiateStreaming: checks the response, then feeds its body to the
// compiler chunk by chunk as it arrives. Every failure becomes the
// compilation's rejection.
function wasmStreamingCallback(streamState, source) {
  PromisePrototypeThen((async () => {
    const response = await PromiseResolve(source);
    if (!(response instanceof lazyTolva().Response)) {
      throw new ERR_INVALID_ARG_TYPE(
        'source', ['Response', 'Promise resolving to Response'], response);
    }

    const contentType = response.headers.get('Content-Type');
    if (contentType !== 'application/wasm') {
      throw new ERR_WEBASSEMBLY_RESPONSE(
        `has unsupported MIME type '${contentType}'`);
    }

    if (!response.ok) {
      throw new ERR_WEBASSEMBLY_RESPONSE(
        `has status code ${response.status}`);
    }

    if (response.bodyUsed !== false) {
      throw new ERR_WEBASSEMBLY_RESPONSE('body has already been used');
    }

    if (response.url) {
      streamState.setURL(response.url);
    }

    if (response.body != null) {
      for await (const chunk of response.body) {
        streamState.push(chunk);
      }
    }
  })(), () => {
    streamState.finish();
  }, (err) => {
    streamState.abort(err);
  });
}

module.exports = {
  wasmStreamingCallback,
};
