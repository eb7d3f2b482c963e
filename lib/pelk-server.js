'use strict';

module.exports = require('pelk');
