'use strict';
// The peer corpus: the CommonJS files of the Debian JavaScript packages that
// tools/install-deps.sh unpacks into out/deps/peers (every .cjs file, and
// every .js file whose package is not an ES module package), with
// underscore represented by its UMD file alone.

const fs = require('fs');
const path = require('path');

const root = path.resolve(__dirname, '../../../out/deps/peers');

function packageType(dir) {
  for (; dir.startsWith(root); dir = path.dirname(dir)) {
    const file = path.join(dir, 'package.json');
    if (fs.existsSync(file)) return JSON.parse(fs.readFileSync(file, 'utf8')).type;
  }
}

function isCommonJS(file) {
  if (file.includes('/@types/') || file.includes('/doc/')) return false;
  if (file.includes('/node-underscore/')) return file.endsWith('/underscore-umd.js');
  if (file.endsWith('.cjs')) return true;
  return file.endsWith('.js') && packageType(path.dirname(file)) !== 'module';
}

// Relative path to source text, in path order.
function peerFiles() {
  if (!fs.existsSync(root)) throw new Error(`${root} is missing: run tools/install-deps.sh`);
  const files = [];
  (function walk(dir) {
    for (const entry of fs.readdirSync(dir, { withFileTypes: true })) {
      const file = path.join(dir, entry.name);
      if (entry.isDirectory()) walk(file);
      else if (entry.isFile() && isCommonJS(file)) files.push(file);
    }
  })(root);
  return new Map(files.sort().map((f) => [path.relative(root, f), fs.readFileSync(f, 'utf8')]));
}

module.exports = { peerFiles };
