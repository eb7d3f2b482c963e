'use strict';

const {
  Date,
  DatePrototypeGetMilliseconds,
  DatePrototypeToUTCString,
  Symbol,
} = primordials;

const { setUnrefTimeout } = require('internal/timers');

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

// Trace events have no consumer yet; the scripts keep the call sites.
let traceEventId = 0;

function getNextTraceEventId() {
  return ++traceEventId;
}

function isTraceHTTPEnabled() {
  return false;
}

function traceBegin() {}
function traceEnd() {}

module.exports = {
  kOutHeaders: Symbol('kOutHeaders'),
  kNeedDrain: Symbol('kNeedDrain'),
  utcDate,
  traceBegin,
  traceEnd,
  getNextTraceEventId,
  isTraceHTTPEnabled,
};
