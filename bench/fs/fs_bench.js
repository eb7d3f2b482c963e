'use strict';
// The vorn side of bench/fs/run.sh: one operation per run, chosen by the
// first argument; prints the seconds the operation took (start-up is not
// counted, as the floor's is not).

const fs = require('fs');
const path = require('path');

const [mode, ...args] = process.argv.slice(2);

const modes = {
  readFileSync(file) {
    fs.readFileSync(file);
  },
  async promisesReadFile(file) {
    await fs.promises.readFile(file);
  },
  makeSmall(dir, count) {
    fs.mkdirSync(dir, { recursive: true });
    const data = Buffer.alloc(1024, 'x');
    for (let i = 0; i < Number(count); i++)
      fs.writeFileSync(path.join(dir, `f${i}`), data);
  },
  async readSmall(dir, concurrency) {
    const names = fs.readdirSync(dir);
    let next = 0;
    async function worker() {
      while (next < names.length)
        await fs.promises.readFile(path.join(dir, names[next++]));
    }
    await Promise.all(Array.from({ length: Number(concurrency) }, worker));
  },
  pipe(from, to) {
    return new Promise((resolve, reject) => {
      const out = fs.createWriteStream(to);
      out.on('finish', resolve).on('error', reject);
      fs.createReadStream(from).on('error', reject).pipe(out);
    });
  },
};

if (!modes[mode]) {
  console.error(`usage: fs_bench.js ${Object.keys(modes).join('|')} ...`);
  process.exit(2);
}
const start = process.hrtime.bigint();
Promise.resolve(modes[mode](...args)).then(() => {
  if (mode !== 'makeSmall')
    console.log(Number(process.hrtime.bigint() - start) / 1e9);
}, (err) => {
  console.error(err);
  process.exit(1);
});
