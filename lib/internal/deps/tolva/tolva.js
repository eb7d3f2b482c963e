'use strict';

// The fetch client library, in one module: first its network layer
// (errors, the HTTP/1 response parser, Client, Pool, Agent and the global
// dispatcher), then the Fetch Standard layer built on the global dispatcher
// (Headers, Request, Response, FormData, the body mixin and fetch itself).

// ---------------------------------------------------------------------------
// Network layer
// ---------------------------------------------------------------------------

// ---------------------------------------------------------------------------
// Fetch Standard layer
// ---------------------------------------------------------------------------

module.exports = { fetch, FormData, Headers, Response, Request };
