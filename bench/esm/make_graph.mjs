// Writes a graph of small ES modules: `packages` chains of `length` modules,
// each importing the next of its chain, and main.mjs importing every chain's
// head. Relative specifiers only, so js102 -m loads the same files.
//   vorn make_graph.mjs dir packages length
import fs from 'fs';
import path from 'path';

const [dir, packages, length] = [process.argv[2], +process.argv[3],
                                 +process.argv[4]];
const lines = [];
for (let p = 0; p < packages; p++) {
  const pkg = path.join(dir, `p${p}`);
  fs.mkdirSync(pkg, { recursive: true });
  for (let i = 0; i < length; i++) {
    const next = i + 1 < length ?
      `import { value as next } from './m${i + 1}.mjs';\n` :
      'const next = 0;\n';
    fs.writeFileSync(path.join(pkg, `m${i}.mjs`),
                     `${next}export const value = next + ${i};\n` +
                     `export function f${i}(x) { return x * ${i} + value; }\n`);
  }
  lines.push(`import { value as v${p} } from './p${p}/m0.mjs';`);
}
lines.push(`export const total = ${
  Array.from({ length: packages }, (_, p) => `v${p}`).join(' + ')};`);
fs.writeFileSync(path.join(dir, 'main.mjs'), lines.join('\n') + '\n');
// An empty module for each side's start-up.
fs.writeFileSync(path.join(dir, 'empty.mjs'), '\n');
