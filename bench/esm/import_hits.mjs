// import() of a module already loaded, against as many require() cache hits.
import { createRequire } from 'module';
import fs from 'fs';
import os from 'os';
import path from 'path';

const n = 100000;
const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'esm-hits-'));
fs.writeFileSync(path.join(dir, 'm.mjs'), 'export const x = 1;\n');
fs.writeFileSync(path.join(dir, 'c.cjs'), 'exports.x = 1;\n');
const require = createRequire(path.join(dir, 'main.cjs'));
const url = new URL(`file://${dir}/m.mjs`).href;

await import(url);
let t = process.hrtime.bigint();
for (let i = 0; i < n; i++) await import(url);
const importNs = Number(process.hrtime.bigint() - t) / n;

require('./c.cjs');
t = process.hrtime.bigint();
for (let i = 0; i < n; i++) require('./c.cjs');
const requireNs = Number(process.hrtime.bigint() - t) / n;

fs.rmSync(dir, { recursive: true, force: true });
console.log(`vorn: import() of a loaded module   ${(importNs / 1000).toFixed(2)} us`);
console.log(`vorn: require() cache hit           ${(requireNs / 1000).toFixed(2)} us`);
