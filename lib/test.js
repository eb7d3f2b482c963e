'use strict';

// The test framework: loaded only as "vorn:test".

const {
  ObjectAssign,
  ObjectDefineProperty,
} = primordials;
const {
  after,
  afterEach,
  before,
  beforeEach,
  describe,
  it,
  test,
} = require('internal/test_runner/harness');

// The file runner pulls in child processes and the TAP parser: load it only
// when a script asks for it.
function run(options) {
  return require('internal/test_runner/runner').run(options);
}

module.exports = test;
ObjectAssign(module.exports, {
  after,
  afterEach,
  before,
  beforeEach,
  describe,
  it,
  run,
  test,
});

let lazyMock;

ObjectDefineProperty(module.exports, 'mock', {
  __proto__: null,
  configurable: true,
  enumerable: true,
  get() {
    if (lazyMock === undefined) {
      const { MockTracker } = require('internal/test_runner/mock');

      lazyMock = new MockTracker();
    }

    return lazyMock;
  },
});
