'use strict';

const {
  Date,
  DatePrototypeGetMilliseconds,
  DatePrototypeToUTCString,
  Symbol,
} = primordials;

const { setUnrefTimeout } = require('internal/timers');
const {
  trace,
  isTraceCategoryEnabled,
  getCategoryEnabledFlag,
} = internalBinding('trace_events');
const {
  CHAR_LOWERCASE_B,
  CHAR_LOWERCASE_E,
} = require('internal/constants');

let utcCache;

// The Date header value; recomputed at most once a second.
function utcDate() {
  if (!utcCache) cache();
  return utcCache;
}

function cache() {
  const d = new Date();
  utcCache = DatePrototypeToUTCString(d);
  setUnrefTimeout(resetCache, 1000 - DatePrototypeGetMilliseconds(d));
}

function resetCache() {
  utcCache = undefined;
}

let traceEventId = 0;

function getNextTraceEventId() {
  return ++traceEventId;
}

const traceEventCategory = 'vorn,vorn.http';

// The category's enabled byte, read in place: asked once a request, and a
// call into the binding costs more than the rest of the check.
var httpTraceFlag;

function isTraceHTTPEnabled() {
  httpTraceFlag ??= getCategoryEnabledFlag('vorn.http');
  if (httpTraceFlag === undefined)
    return isTraceCategoryEnabled('vorn.http');
  return httpTraceFlag[0] !== 0;
}

function traceBegin(...args) {
  trace(CHAR_LOWERCASE_B, traceEventCategory, ...args);
}

function traceEnd(...args) {
  trace(CHAR_LOWERCASE_E, traceEventCategory, ...args);
}

module.exports = {
  kOutHeaders: Symbol('kOutHeaders'),
  kNeedDrain: Symbol('kNeedDrain'),
  utcDate,
  traceBegin,
  traceEnd,
  getNextTraceEventId,
  isTraceHTTPEnabled,
};
