'use strict';
// The --prof tick log: its name, its lines in the order a tick processor
// reads them, and a whole log after process.exit().

const assert = require('assert');
const { spawnSync } = require('child_process');
const fs = require('fs');
const path = require('path');
const { tempTree, exitingChildEnv } = require('../common');

const { root, write } = tempTree('vorn-prof-');
const script = write('busy.js', `
function work(n) { let s = 0; for (let i = 0; i < n; i++) s += Math.sqrt(i); return s; }
const end = Date.now() + 50;
while (Date.now() < end) work(1000);
`);

function parse(text) {
  assert.ok(text.endsWith('\n'), 'the log ends with a whole line');
  const lines = text.slice(0, -1).split('\n').map((l) => l.split(','));
  assert.deepStrictEqual(lines[0], ['v8-version', '10', '2', '154', '26', '-vorn', '0']);
  assert.ok(lines.some((l) => l[0] === 'shared-library' && l[1] === fs.realpathSync(process.execPath)));
  const code = new Map();  // start address -> name
  let ticks = 0;
  for (const line of lines) {
    if (line[0] === 'code-creation') {
      assert.strictEqual(line.length, 9, line.join());
      assert.deepStrictEqual([line[1], line[2], line[5], line[8]], ['JS', '0', '256', '~']);
      assert.strictEqual(line[4], line[7]);
      code.set(parseInt(line[4], 16), line[6]);
    } else if (line[0] === 'tick') {
      ticks++;
      const [, pc, , external, tos, state, ...stack] = line;
      assert.deepStrictEqual([external, tos], ['0', '0x0']);
      if (pc === '0x0') {
        assert.deepStrictEqual([state, stack], ['6', []]);
        continue;
      }
      assert.strictEqual(state, '0');
      // Each address lies in code named before the tick.
      for (const a of [pc, ...stack]) assert.ok(code.has(parseInt(a, 16) - 1), `${a} unnamed`);
    }
  }
  return { code: [...code.values()], ticks, lines };
}

const cases = [
  [['--prof'], '', /^isolate-0x[0-9a-f]+-(\d+)-v8\.log$/],
  [['--prof', '--logfile=ticks.log'], '', /^isolate-0x[0-9a-f]+-(\d+)-ticks\.log$/],
  [['--prof', '--logfile=plain.log', '--no-logfile-per-isolate'], '', /^plain\.log$/],
  [['--prof'], 'process.exit(3);', /^isolate-0x[0-9a-f]+-(\d+)-v8\.log$/],
];
cases.forEach(([args, exit, name], i) => {
  const cwd = path.join(root, `run${i}`);
  fs.mkdirSync(cwd);
  const file = exit ? write(`exit${i}.js`, `require(${JSON.stringify(script)});\n${exit}\n`) : script;
  const child = spawnSync(process.execPath, [...args, file], { cwd, env: exitingChildEnv() });
  assert.strictEqual(child.status, exit ? 3 : 0, String(child.stderr));
  const logs = fs.readdirSync(cwd);
  assert.strictEqual(logs.length, 1, String(logs));
  const m = name.exec(logs[0]);
  assert.ok(m, logs[0]);
  if (m[1]) assert.strictEqual(Number(m[1]), child.pid);
  const { code, ticks, lines } = parse(fs.readFileSync(path.join(cwd, logs[0]), 'utf8'));
  assert.ok(ticks > 10, `${ticks} ticks`);
  assert.ok(code.some((n) => n === `work ${script}:2:14`), code.join('\n'));
  assert.deepStrictEqual(lines.at(-1), ['profiler', 'end'], args.join(' '));
});
