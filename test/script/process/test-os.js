'use strict';
// The os module over the os binding.

const assert = require('assert');
const os = require('os');

// The loopback interface shows both address forms and their CIDR.
const lo = os.networkInterfaces().lo || [];
const v4 = lo.find((entry) => entry.family === 'IPv4');
assert.ok(v4, 'loopback IPv4 entry');
assert.deepStrictEqual(
  [v4.address, v4.netmask, v4.cidr, v4.internal, 'scopeid' in v4],
  ['127.0.0.1', '255.0.0.0', '127.0.0.1/8', true, false]);
const v6 = lo.find((entry) => entry.family === 'IPv6');
if (v6) {
  assert.strictEqual(v6.cidr, '::1/128');
  assert.strictEqual(typeof v6.scopeid, 'number');
}

const cpus = os.cpus();
assert.ok(cpus.length > 0);
assert.deepStrictEqual(Object.keys(cpus[0].times),
                       ['user', 'nice', 'sys', 'idle', 'irq']);
assert.strictEqual(os.loadavg().length, 3);
assert.ok(os.totalmem() >= os.freemem());
assert.ok(os.uptime() > 0);
assert.strictEqual(os.type(), 'Linux');
assert.strictEqual(os.arch(), 'x64');
assert.strictEqual(os.platform(), 'linux');

const user = os.userInfo();
assert.deepStrictEqual(Object.keys(user),
                       ['uid', 'gid', 'username', 'homedir', 'shell']);
assert.strictEqual(user.uid, process.getuid());
assert.strictEqual(typeof os.homedir(), 'string');

assert.throws(() => os.getPriority('x'), { code: 'ERR_INVALID_ARG_TYPE' });
assert.throws(() => os.getPriority(2 ** 22 + 12345),
              { code: 'ERR_SYSTEM_ERROR' });
assert.strictEqual(Object.getOwnPropertyDescriptor(os, 'EOL').writable, false);
