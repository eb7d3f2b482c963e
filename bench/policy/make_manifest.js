'use strict';
// Writes policy.json beside the tree bench/require/make_tree.js made: every
// file of it a resource with its sha384 integrity, resolving its
// dependencies through the scope of the whole tree.
const crypto = require('crypto');
const fs = require('fs');
const path = require('path');

const root = process.argv[2];
const resources = {};
(function walk(dir) {
  for (const entry of fs.readdirSync(dir, { withFileTypes: true })) {
    const file = path.join(dir, entry.name);
    if (entry.isDirectory()) { walk(file); continue; }
    if (!/\.js(on)?$/.test(entry.name) || /^(shell|concat)\.js$/.test(entry.name)) continue;
    const digest = crypto.createHash('sha384').update(fs.readFileSync(file)).digest('base64');
    resources[`./${path.relative(root, file)}`] = { integrity: `sha384-${digest}`, cascade: true };
  }
})(root);
fs.writeFileSync(path.join(root, 'policy.json'),
                 JSON.stringify({ resources, scopes: { './': { dependencies: true } } }));
// The files, for the floor to hash.
console.log(Object.keys(resources).map((f) => path.join(root, f)).join('\n'));
