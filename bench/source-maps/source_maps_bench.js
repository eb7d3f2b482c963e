'use strict';

// Decoding a large esbuild map with SourceMap against libjs-source-map's
// consumer, and err.stack of a 20-frame error in a mapped bundle with maps
// on against off. Run by run.sh: source_maps_bench.js DEPS_DIR WORK_DIR.

const { execFileSync } = require('child_process');
const fs = require('fs');
const path = require('path');
const { SourceMap } = require('module');

const [deps, work] = process.argv.slice(2);
const { SourceMapConsumer } = require(
  `${deps}/source-map/usr/share/javascript/source-map/source-map.js`);

// A project of many small TypeScript modules, and a chain of 20 functions
// whose last one makes an error.
const modules = Number(process.env.SOURCE_MAPS_BENCH_MODULES || 4800);
fs.mkdirSync(path.join(work, 'src'), { recursive: true });
const imports = [];
for (let i = 0; i < modules; i++) {
  fs.writeFileSync(path.join(work, 'src', `m${i}.ts`), `
export interface Shape${i} { width: number; height: number; label?: string }
export class Area${i} {
  constructor(private readonly shape: Shape${i}) {}
  get value(): number { return this.shape.width * this.shape.height + ${i}; }
  describe(prefix: string): string {
    const { label = 'shape' } = this.shape;
    return \`\${prefix}: \${label} of \${this.value.toFixed(2)}\`;
  }
}
export function area${i}(width: number, height: number): number {
  const items = [width, height].map((n) => n * ${i % 7 + 1});
  return new Area${i}({ width: items[0], height: items[1] }).value;
}
`);
  imports.push(`import { area${i} } from './m${i}';`);
}
const chain = [];
for (let i = 0; i < 20; i++) {
  chain.push(i === 19 ?
    `function f${i}(): string { return new Error('deep').stack as string; }` :
    `function f${i}(): string { return f${i + 1}(); }`);
}
fs.writeFileSync(path.join(work, 'src', 'main.ts'), `${imports.join('\n')}
${chain.join('\n')}
export const areas = [${Array.from({ length: modules }, (_, i) => `area${i}`).join(', ')}];
export const stack = f0;
`);
const bundle = path.join(work, 'bundle.js');
execFileSync('esbuild', [path.join(work, 'src', 'main.ts'), '--bundle',
                         '--platform=node', '--format=cjs', '--sourcemap',
                         `--outfile=${bundle}`, '--log-level=error']);
const mapText = fs.readFileSync(`${bundle}.map`, 'utf8');
const payload = JSON.parse(mapText);

function time(fn) {
  const start = process.hrtime.bigint();
  fn();
  return Number(process.hrtime.bigint() - start) / 1e9;
}
function best(runs, fn) {
  let min = Infinity;
  for (let i = 0; i < runs; i++) min = Math.min(min, time(fn));
  return min;
}

let sink;
const ours = best(5, () => { sink = new SourceMap(payload); });
const peer = best(5, () => {
  const consumer = new SourceMapConsumer(payload);
  // The consumer decodes on first lookup.
  sink = consumer.originalPositionFor({ line: 1, column: 0 });
});

// All 20 frames of the chain are formatted, and the few below it.
Error.stackTraceLimit = 25;
process.setSourceMapsEnabled(true);
const { stack } = require(bundle);
if (!stack().includes('main.ts:')) throw new Error(`unmapped: ${stack()}`);
const reads = Number(process.env.SOURCE_MAPS_BENCH_READS || 10000);
const read = () => { for (let i = 0; i < reads; i++) sink = stack(); };
read();
const on = best(3, read);
process.setSourceMapsEnabled(false);
read();
const off = best(3, read);

const mb = (mapText.length / 1e6).toFixed(1);
const row = (label, a, b, target) => console.log(
  `${label.padEnd(44)} ${(a / b).toFixed(2)}x  target <= ${target}x\n` +
  `${''.padEnd(44)} vorn ${a.toFixed(4)}s  other ${b.toFixed(4)}s`);
row(`new SourceMap, ${mb} MB map /consumer`, ours, peer, 1);
row(`${reads} x err.stack, 20 frames, on /off`, on, off, 3);
