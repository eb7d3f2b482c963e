'use strict';
// Writes seeds for the URL fuzz target from the web platform's URL table:
// each input alone (mode 0) and against its base (mode 1).

const fs = require('fs');
const path = require('path');

const [out, table] = process.argv.slice(2);
fs.mkdirSync(out, { recursive: true });
let n = 0;
const write = (bytes) => fs.writeFileSync(path.join(out, `seed-${n++}`), bytes);
for (const row of JSON.parse(fs.readFileSync(table, 'utf8'))) {
  if (typeof row !== 'object') continue;
  write(Buffer.concat([Buffer.from([0]), Buffer.from(row.input)]));
  if (row.base) {
    write(Buffer.concat([Buffer.from([1]), Buffer.from(row.base), Buffer.from([0]),
                         Buffer.from(row.input)]));
  }
}
