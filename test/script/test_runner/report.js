'use strict';
// Runs a script (or `--test`) in a child vorn and returns its TAP with the
// timings masked and stack frames dropped, so reports compare exactly.

const { spawnSync } = require('child_process');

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

function runVorn(args, options = {}) {
  const child = spawnSync(process.execPath, args, { encoding: 'utf8', ...options });
  return { status: child.status, signal: child.signal,
           stdout: maskReport(child.stdout), stderr: child.stderr };
}

module.exports = { maskReport, runVorn };
