'use strict';

const vornTiming = require('internal/perf/vorntiming');
const { now } = require('internal/perf/utils');

// The share of wall time the loop spent outside its idle wait, overall or
// since (or between) earlier readings.
function eventLoopUtilization(util1, util2) {
  const ls = vornTiming.loopStart;

  if (ls <= 0) {
    return { idle: 0, active: 0, utilization: 0 };
  }

  if (util2) {
    const idle = util1.idle - util2.idle;
    const active = util1.active - util2.active;
    return { idle, active, utilization: active / (idle + active) };
  }

  const idle = vornTiming.idleTime;
  const active = now() - ls - idle;

  if (!util1) {
    return { idle, active, utilization: active / (idle + active) };
  }

  const idleDelta = idle - util1.idle;
  const activeDelta = active - util1.active;
  const utilization = activeDelta / (idleDelta + activeDelta);
  return { idle: idleDelta, active: activeDelta, utilization };
}

module.exports = eventLoopUtilization;
