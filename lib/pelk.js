'use strict';

// The host product's linked binding; the runtime gives it no content.
module.exports = process._linkedBinding('pelk');
