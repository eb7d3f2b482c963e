'use strict';

// One module, two faces: a process started by a cluster primary (it finds
// its worker id in the environment) is a worker, every other one a primary.
const childOrPrimary = 'VORN_UNIQUE_ID' in process.env ? 'child' : 'primary';
module.exports = require(`internal/cluster/${childOrPrimary}`);
