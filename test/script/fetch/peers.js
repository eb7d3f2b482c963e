'use strict';
// Real peers of the fetch tests: finding a program, running it with a time
// limit, and a free port on 127.0.0.1.

const { execFile } = require('child_process');
const fs = require('fs');
const net = require('net');
const path = require('path');

// The program's path on PATH (or the given directories), or null.
function which(name, extra = []) {
  const dirs = [...(process.env.PATH ?? '').split(':'), ...extra];
  for (const dir of dirs) {
    const file = path.join(dir, name);
    try {
      fs.accessSync(file, fs.constants.X_OK);
      return file;
    } catch {
      // Not here.
    }
  }
  return null;
}

// Exits with a note when a peer is missing: the test is skipped, not failed.
function requirePeer(name, extra) {
  const file = which(name, extra);
  if (file === null) {
    console.log(`skipped: ${name} is not installed`);
    process.exit(0);
  }
  return file;
}

function run(file, args, { input, timeout = 20000 } = {}) {
  return new Promise((resolve, reject) => {
    const child = execFile(file, args, { timeout, maxBuffer: 64 << 20, encoding: 'buffer' },
                           (err, stdout, stderr) => {
                             if (err) {
                               err.message += `\n${stderr}`;
                               reject(err);
                             } else {
                               resolve(stdout);
                             }
                           });
    if (input !== undefined) child.stdin.end(input);
  });
}

function freePort() {
  return new Promise((resolve) => {
    const server = net.createServer().listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

module.exports = { freePort, requirePeer, run };
