'use strict';
// Seeds for the snapshot blob reader: blobs made by a real build, with
// their builtins' code cache cut down to two short entries so that they fit
// the fuzzer's input size, plus the engine payload alone and a few cuts.
//   vorn make_snapshot_corpus.js <dir>

const fs = require('fs');
const os = require('os');
const path = require('path');
const { spawnSync } = require('child_process');

const dir = process.argv[2];
fs.mkdirSync(dir, { recursive: true });
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'vorn-snapshot-seeds-'));

// Offsets of the engine payload and of the code cache in a blob.
function layout(b) {
  let at = 5;
  const u64 = () => { const v = Number(b.readBigUInt64LE(at)); at += 8; return v; };
  const str = () => { const n = u64(); at += n + 1; };
  const vec = (each) => { const n = u64(); for (let i = 0; i < n; i++) each(); };
  const prop = () => { str(); at += 4 + 8; };
  str(); str(); str(); at += 4;
  const size = b.readInt32LE(at); at += 4;
  const payload = [at, at + size]; at += size;
  vec(() => { at += 8; }); vec(prop);
  vec(str); at += 32; vec(() => { at += 8; }); at += 8 * 8;
  vec(prop); vec(prop); at += 8;
  return { payload, codeCache: at };
}

function trimmedCodeCache(b, at) {
  const parts = [];
  const count = Number(b.readBigUInt64LE(at)); at += 8;
  const keep = Math.min(count, 2);
  const head = Buffer.alloc(8); head.writeBigUInt64LE(BigInt(keep)); parts.push(head);
  for (let i = 0; i < keep; i++) {
    const idLength = Number(b.readBigUInt64LE(at));
    parts.push(b.subarray(at, at + 8 + idLength + 1)); at += 8 + idLength + 1;
    const n = Number(b.readBigUInt64LE(at)); at += 8;
    const bytes = b.subarray(at, at + Math.min(n, 64)); at += n;
    const len = Buffer.alloc(8); len.writeBigUInt64LE(BigInt(bytes.length));
    parts.push(len, bytes);
  }
  return Buffer.concat(parts);
}

const entries = {
  plain: 'globalThis.x = 1;',
  callbacks: `
    const s = require('v8').startupSnapshot;
    s.addDeserializeCallback(() => {});
    s.setDeserializeMainFunction(() => {});
    new (require('util').TextEncoder)();`,
};
let n = 0;
for (const [name, source] of Object.entries(entries)) {
  const entry = path.join(work, `${name}.js`);
  const blob = path.join(work, `${name}.blob`);
  fs.writeFileSync(entry, source);
  const r = spawnSync(process.execPath, ['--snapshot-blob', blob, '--build-snapshot', entry]);
  if (r.status !== 0) throw new Error(`build of ${name} failed: ${r.stderr}`);
  const b = fs.readFileSync(blob);
  const { payload, codeCache } = layout(b);
  const small = Buffer.concat([b.subarray(0, codeCache), trimmedCodeCache(b, codeCache)]);
  const seeds = [small, b.subarray(...payload), small.subarray(0, small.length >> 1),
                 small.subarray(payload[0] - 4)];
  for (const seed of seeds) fs.writeFileSync(path.join(dir, `seed-${n++}`), seed);
}
fs.rmSync(work, { recursive: true, force: true });
console.log(`${n} seeds in ${dir}`);
