'use strict';

// The performance clock: milliseconds since the library was loaded, on the
// monotonic clock.

const binding = internalBinding('performance');
const {
  milestones,
  getTimeOrigin,
  now: nowFromOrigin,
} = binding;

// Read again by pre-execution, so that a process started from a startup
// snapshot counts from its own origin.
let timeOrigin = getTimeOrigin();

// The binding counts from the process-wide origin itself, on the clock of
// process.hrtime(), without an array per call.
function now() {
  return nowFromOrigin();
}

function getMilestoneTimestamp(milestoneIdx) {
  const ns = milestones[milestoneIdx];
  if (ns === -1)
    return ns;
  return ns / 1e6 - timeOrigin;
}

let structuredClone;

// A deep copy of a mark's or measure's detail: the messaging layer's
// structured clone once it is built, the value serializer until then.
function cloneDetail(value) {
  if (structuredClone === undefined) {
    const { BuiltinModule } = require('internal/bootstrap/loaders');
    if (BuiltinModule.exists('internal/structured_clone')) {
      ({ structuredClone } = require('internal/structured_clone'));
    } else {
      const { serialize, deserialize } = require('v8');
      const { lazyDOMException } = require('internal/util');
      structuredClone = (v) => {
        let data;
        try {
          data = serialize(v);
        } catch (err) {
          throw lazyDOMException(err.message, 'DataCloneError');
        }
        return deserialize(data);
      };
    }
  }
  return structuredClone(value);
}

function refreshTimeOrigin() {
  timeOrigin = getTimeOrigin();
}

module.exports = {
  cloneDetail,
  now,
  getMilestoneTimestamp,
  refreshTimeOrigin,
};
