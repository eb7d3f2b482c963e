'use strict';
// Reads a file with fs.readSync in 64 KiB chunks, as the WASI cat does.
const fs = require('fs');
const fd = fs.openSync(process.argv[2], 'r');
const buf = Buffer.allocUnsafe(65536);
let total = 0;
let n;
while ((n = fs.readSync(fd, buf, 0, buf.length, null)) > 0) total += n;
fs.closeSync(fd);
if (total === 0) throw new Error('nothing read');
