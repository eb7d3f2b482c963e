'use strict';
// Runs a script (or `--test`) in a child vorn and returns its TAP with the
// timings masked and stack frames dropped, so reports compare exactly.

const { spawnSync } = require('child_process');
const { exitingChildEnv } = require('../common');

function maskReport(text) {
  const out = [];
  let stackIndent = null;
  for (const line of text.split('\n')) {
    const indent = line.length - line.trimStart().length;
    if (stackIndent !== null) {
      if (indent > stackIndent) continue;
      stackIndent = null;
    }
    if (/^ *stack: \|$/.test(line)) {
      stackIndent = indent;
      continue;
    }
    out.push(line
      .replace(/duration_ms: [\d.e+-]+$/, 'duration_ms: *')
      .replace(/^( *)# duration_ms [\d.e+-]+$/, '$1# duration_ms *'));
  }
  return out.join('\n');
}

// The files a run reports on fail on purpose, by throwing or by exiting, and
// so leave without tearing the engine down: no leak check for them.
function runVorn(args, options = {}) {
  const child = spawnSync(process.execPath, args, {
    encoding: 'utf8', ...options, env: exitingChildEnv(options.env),
  });
  return { status: child.status, signal: child.signal,
           stdout: maskReport(child.stdout), stderr: child.stderr };
}

module.exports = { maskReport, runVorn };
