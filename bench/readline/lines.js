'use strict';
// Counts the lines of a file with `for await (const line of rl)`; prints
// the count. With --await-floor N it runs the same loop over N lines that
// are already there (ready_lines.js: what one for-await step costs in this
// engine), and prints the seconds it took.
const fs = require('fs');
const readline = require('readline');

if (process.argv[2] === '--await-floor') {
  const readyLines = require('./ready_lines');
  const now = () => Number(process.hrtime.bigint()) / 1e6;
  readyLines(Number(process.argv[3]), now).then((ms) => console.log(ms / 1000));
} else (async () => {
  const rl = readline.createInterface({
    input: fs.createReadStream(process.argv[2]),
    crlfDelay: Infinity,
  });
  let n = 0;
  for await (const line of rl) n++;
  console.log(n);
})();
