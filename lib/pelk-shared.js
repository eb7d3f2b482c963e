'use strict';

// The host product's shared linked binding; the runtime gives it no content.
module.exports = process._linkedBinding('pelkShared');
