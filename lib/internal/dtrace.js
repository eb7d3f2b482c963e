'use strict';

// Probe points of the HTTP and net modules. This build has no probe
// provider, so every probe is a function that does nothing.

const config = internalBinding('config');

function noop() {}

const probes = [
  'DTRACE_HTTP_CLIENT_REQUEST',
  'DTRACE_HTTP_CLIENT_RESPONSE',
  'DTRACE_HTTP_SERVER_REQUEST',
  'DTRACE_HTTP_SERVER_RESPONSE',
  'DTRACE_NET_SERVER_CONNECTION',
  'DTRACE_NET_STREAM_END',
];

const dtrace = config.hasDtrace ? internalBinding('dtrace') : null;
for (const name of probes)
  module.exports[name] = dtrace !== null ? dtrace[name] : noop;
