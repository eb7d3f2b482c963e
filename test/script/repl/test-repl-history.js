// Flags: --expose-internals
'use strict';
// Persistent history: written newest first with mode 0600, capped, read back
// by the next REPL, one write per burst of lines, and the standalone REPL's
// environment variables.

const assert = require('assert');
const fs = require('fs');
const path = require('path');
const { PassThrough } = require('stream');
const repl = require('repl');
const { createInternalRepl } = require('internal/repl');
const { tempTree, mustCall } = require('../common');

const tree = tempTree('vorn-repl-history-');

// A REPL on a pretend terminal; `typed` is fed once the history is ready.
function startWithHistory(file, options, ready) {
  const input = new PassThrough();
  const output = new PassThrough();
  output.text = '';
  output.on('data', (d) => output.text += d);
  const server = repl.start({
    input, output, terminal: true, prompt: '> ', useColors: false, ...options,
  });
  server.setupHistory(file, mustCall((err, r) => {
    assert.ifError(err);
    assert.strictEqual(r, server);
    ready(server, input, output);
  }));
}

// Resolves when the REPL has written its history after a burst of lines.
function flushed(server) {
  return new Promise((resolve) => server.once('flushHistory', resolve));
}

async function main() {
  // Lines typed are written newest first, owner-only, in one write for a
  // quick burst; the next REPL reads them back and caps them at its size.
  {
    const file = path.join(tree.root, 'h1');
    const writes = [];
    const realWrite = fs.write;
    fs.write = function(fd, ...args) {
      writes.push(fd);
      return realWrite.call(this, fd, ...args);
    };
    const server = await new Promise((resolve) =>
      startWithHistory(file, {}, (server, input) => {
        writes.length = 0;
        const done = flushed(server);
        input.write('1 + 1\r"two"\r[3]\r');
        done.then(() => resolve(server));
      }));
    fs.write = realWrite;
    assert.strictEqual(writes.length, 1);
    assert.strictEqual(fs.readFileSync(file, 'utf8'), '[3]\n"two"\n1 + 1');
    assert.strictEqual(fs.statSync(file).mode & 0o777, 0o600);
    server.close();
    await new Promise((resolve) => server.once('exit', resolve));

    await new Promise((resolve) =>
      startWithHistory(file, { historySize: 2 }, (server, input, output) => {
        assert.deepStrictEqual(server.history, ['[3]', '"two"']);
        // Up goes back to the last line of the previous session.
        input.write('\x1b[A');
        setImmediate(() => {
          assert.strictEqual(server.line, '[3]');
          server.close();
          server.once('exit', resolve);
        });
      }));
  }

  // A history that shrinks leaves nothing of the longer one behind: the
  // file is cut at what was written.
  {
    const file = path.join(tree.root, 'h2');
    fs.writeFileSync(file, `${'x'.repeat(200)}\n`, { mode: 0o600 });
    await new Promise((resolve) =>
      startWithHistory(file, { historySize: 1 }, (server, input) => {
        assert.deepStrictEqual(server.history, ['x'.repeat(200)]);
        const done = flushed(server);
        input.write('1\r');
        done.then(() => {
          assert.strictEqual(fs.readFileSync(file, 'utf8'), '1');
          server.close();
          server.once('exit', resolve);
        });
      }));
  }

  // A file that cannot be opened only costs the persistence.
  {
    await new Promise((resolve) =>
      startWithHistory(tree.root, {}, (server, input, output) => {
        assert.ok(output.text.endsWith(
          '\nError: Could not open history file.\n' +
          'REPL session history will not be persisted.\n'), output.text);
        input.write('6 * 7\r');
        setImmediate(() => {
          assert.match(output.text, /\n42\n/);
          server.close();
          server.once('exit', resolve);
        });
      }));
  }

  // No path: going back through the empty history says how to keep one,
  // once.
  {
    await new Promise((resolve) =>
      startWithHistory('', {}, (server, input, output) => {
        input.write('\x1b[A\x1b[A');
        setImmediate(() => {
          const notice = 'Persistent history support disabled. Set the ' +
            'VORN_REPL_HISTORY environment\nvariable to a valid, ' +
            'user-writable path to enable.\n';
          assert.strictEqual(output.text.split(notice).length, 2);
          server.close();
          server.once('exit', resolve);
        });
      }));
  }

  // The standalone REPL's variables.
  const settings = [
    [{}, { historySize: 1000, terminal: true, mode: repl.REPL_MODE_SLOPPY }],
    [{ VORN_REPL_HISTORY_SIZE: '0' }, { historySize: 1000 }],
    [{ VORN_REPL_HISTORY_SIZE: 'many' }, { historySize: 1000 }],
    [{ VORN_REPL_HISTORY_SIZE: '25' }, { historySize: 25 }],
    [{ VORN_REPL_MODE: ' Strict ' }, { mode: repl.REPL_MODE_STRICT }],
    [{ VORN_REPL_MODE: 'loose' }, { mode: repl.REPL_MODE_SLOPPY }],
    [{ VORN_NO_READLINE: '1' }, { terminal: false }],
    [{ VORN_NO_READLINE: '0' }, { terminal: true }],
  ];
  for (const [env, expected] of settings) {
    const input = new PassThrough();
    const output = new PassThrough();
    output.resume();
    const file = path.join(tree.root, 'standalone');
    await new Promise((resolve) => {
      createInternalRepl({ VORN_REPL_HISTORY: file, ...env },
                         { input, output, terminal: true },
                         mustCall((err, r) => {
                           assert.ifError(err);
                           if (expected.historySize !== undefined)
                             assert.strictEqual(r.historySize,
                                                expected.historySize);
                           if (expected.mode !== undefined)
                             assert.strictEqual(r.replMode, expected.mode);
                           if (expected.terminal !== undefined)
                             assert.strictEqual(r.terminal, expected.terminal);
                           r.close();
                           r.once('exit', resolve);
                         }));
    });
  }
}

main().then(mustCall());
