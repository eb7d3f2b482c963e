'use strict';
// Cluster primary and workers in one file: the events of a worker's life, a
// refused connection passed on to another worker, leaving from either
// side, and the settings.

const assert = require('assert');
const cluster = require('cluster');
const net = require('net');

if (cluster.isWorker) {
  const role = process.env.ROLE;
  if (role === 'holder') {
    // Takes one connection, keeps it, and refuses every other.
    const server = net.createServer((socket) => {
      process.send('held');
      socket.on('error', () => {});
    });
    server.maxConnections = 1;
    server.listen(0, '127.0.0.1');
  } else if (role === 'echo') {
    net.createServer((socket) => socket.end(String(cluster.worker.id)))
      .listen(0, '127.0.0.1');
  } else if (role === 'leaver') {
    // Two servers on one port and address are two handles of the primary.
    let up = 0;
    const servers = [0, 1].map(() => net.createServer().listen(0, '127.0.0.1', () => {
      if (++up === 2) {
        process.send({ ports: servers.map((s) => s.address().port) });
        cluster.worker.disconnect();
      }
    }));
  } else if (role === 'killed') {
    process.send('ready');
  } else if (role === 'forger') {
    // A forged request for a server handle, with an object as address: the
    // primary refuses it to this worker and goes on serving.
    process.on('internalMessage', (message) => {
      if (message.cmd !== 'VORN_CLUSTER' || message.ack !== 1000) return;
      net.createServer().listen(0, '127.0.0.1', function() {
        process.send({ refused: message.errno, listened: this.address().port > 0 });
        cluster.worker.disconnect();
      });
    });
    process.send({ cmd: 'VORN_CLUSTER', act: 'queryServer', address: { host: 1 },
                   port: 0, addressType: 4, fd: -1, index: 0, seq: 1000 });
  }
  return;
}

const { mustCall } = require('../common.js');

assert.strictEqual(cluster.isPrimary, true);
assert.strictEqual(cluster.isMaster, true);
assert.strictEqual(cluster.isWorker, false);

// No workers: the callback comes on a later tick.
{
  let sameTick = true;
  cluster.disconnect(mustCall(() => assert.strictEqual(sameTick, false)));
  sameTick = false;
}

// Profiling workers get their own log file.
cluster.setupPrimary({ execArgv: ['--prof'] });
assert.deepStrictEqual(cluster.settings.execArgv,
                       ['--prof', '--logfile=v8-%p.log']);
cluster.setupPrimary({ execArgv: [] });
assert.strictEqual(cluster.settings.exec, __filename);

const stages = [];
function afterAll() {
  // The order of one worker's life as the primary sees it.
  assert.deepStrictEqual(stages.filter((s) => s.startsWith('leaver')),
                         ['leaver fork', 'leaver online', 'leaver listening',
                          'leaver disconnect', 'leaver exit 0 true']);
}
let pending = 3;
function done() {
  if (--pending === 0) afterAll();
}

// A worker at its connection limit refuses; the primary gives the
// connection to the other worker.
{
  const holder = cluster.fork({ ROLE: 'holder' });
  let held;
  holder.on('listening', mustCall((address) => {
    held = net.connect(address.port, '127.0.0.1');
    held.on('error', () => {});
  }));
  holder.on('message', mustCall((message) => {
    assert.strictEqual(message, 'held');
    const echo = cluster.fork({ ROLE: 'echo' });
    echo.on('listening', mustCall((address) => {
      const client = net.connect(address.port, '127.0.0.1');
      client.setEncoding('utf8');
      client.on('data', mustCall((id) => {
        assert.strictEqual(id, String(echo.id));
        held.destroy();
        holder.kill();
        echo.disconnect();
      }));
    }));
    echo.on('exit', mustCall((code) => {
      assert.strictEqual(code, 0);
      assert.strictEqual(echo.exitedAfterDisconnect, true);
      done();
    }));
  }));
  holder.on('exit', mustCall((code, signal) => {
    assert.deepStrictEqual([code, signal], [null, 'SIGTERM']);
    assert.strictEqual(holder.exitedAfterDisconnect, false);
    assert.strictEqual(holder.state, 'dead');
    done();
  }));
}

// A worker that leaves on its own, with two servers on two keys.
{
  const worker = cluster.fork({ ROLE: 'leaver' });
  const record = (name) => () => stages.push(`leaver ${name}`);
  cluster.on('fork', (forked) => forked === worker && record('fork')());
  worker.on('online', record('online'));
  worker.once('listening', record('listening'));
  worker.on('message', mustCall((message) => {
    assert.notStrictEqual(message.ports[0], message.ports[1]);
  }));
  worker.on('disconnect', record('disconnect'));
  worker.on('exit', mustCall((code) => {
    stages.push(`leaver exit ${code} ${worker.exitedAfterDisconnect}`);
    assert.strictEqual(cluster.workers[worker.id], undefined);
    done();
  }));
}

cluster.on('exit', mustCall(() => {}, 4));

// A worker's malformed internal message is refused to it, never fatal to
// the primary.
{
  const forger = cluster.fork({ ROLE: 'forger' });
  forger.on('message', mustCall((m) => {
    assert.deepStrictEqual(m, { refused: require('os').constants.errno.EINVAL * -1, listened: true });
  }));
  forger.on('exit', mustCall((code) => assert.strictEqual(code, 0)));
}
