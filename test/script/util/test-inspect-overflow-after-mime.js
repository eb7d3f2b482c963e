'use strict';
// The formatter's depth guard holds whatever regular expressions ran
// before it: here a MIME parse, which leaves the engine compiling the
// formatter's own expressions near the end of the stack. Each deep shape
// is cut off with the marker instead of throwing.

const assert = require('assert');
const util = require('util');

const mime = new util.MIMEType('text/html; charset="utf-8"; a=b');
assert.strictEqual(mime.params.get('charset'), 'utf-8');

const chain = (key, leaf = () => ({})) => {
  let node = {};
  const top = node;
  for (let i = 0; i < 100000; i++) {
    node[key] = leaf();
    node = node[key];
  }
  return top;
};
const shapes = [
  ['plain keys', chain('a')],
  ['quoted keys', chain('a-b')],
  ['string leaves', chain('x', () => ({ s: 'line\n' }))],
];
for (const [label, value] of shapes) {
  const out = util.inspect(value, { depth: Infinity });
  assert.match(out, /Inspection interrupted prematurely\. Maximum call stack size exceeded\./, label);
}
