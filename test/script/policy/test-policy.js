// Flags: --expose-internals
'use strict';

// Policy manifests: each case writes a small tree, a manifest over it, and
// runs a child under --experimental-policy; what loads, what is refused and
// how is read from its output and exit status.

const assert = require('assert');
const crypto = require('crypto');
const fs = require('fs');
const path = require('path');
const { spawnSync } = require('child_process');
const { exitingChildEnv, tempTree } = require('../common');

function sri(file, algorithm = 'sha384') {
  const digest = crypto.createHash(algorithm).update(fs.readFileSync(file)).digest('base64');
  return `${algorithm}-${digest}`;
}

const kStale = `sha384-${crypto.createHash('sha384').update('stale').digest('base64')}`;

// files: relative name to text; manifest(file) gets the absolute name of
// a written file and returns the document; edits are made after the
// manifest is written; entry is the file run, or the arguments that end
// the command line.
const cases = [
  {
    name: 'listed resources and dependencies load',
    files: { 'app.js': "console.log(require('./dep'), typeof require('fs').readFileSync);",
             'dep.js': "module.exports = 'dep';" },
    manifest: (f) => ({ resources: {
      './app.js': { integrity: sri(f('app.js')), dependencies: { './dep': true, 'fs': true } },
      './dep.js': { integrity: sri(f('dep.js')) },
    } }),
    stdout: 'dep function\n', status: 0,
  },
  {
    name: 'a changed file is refused before it runs',
    files: { 'app.js': "console.log('app'); require('./dep');", 'dep.js': "console.log('dep');" },
    manifest: (f) => ({ resources: {
      './app.js': { integrity: sri(f('app.js')), dependencies: true },
      './dep.js': { integrity: sri(f('dep.js')) },
    } }),
    edit: { 'dep.js': "console.log('changed');" },
    stdout: 'app\n', status: 1,
    stderr: /ERR_MANIFEST_ASSERT_INTEGRITY.*The content of "file:\/\/.*\/dep\.js" does not match the expected integrity\. Integrities found are: sha384-/s,
  },
  {
    name: '"log" prints the stack and loads the module anyway',
    files: { 'app.js': "console.log('ran');" },
    manifest: () => ({ onerror: 'log', resources: { './app.js': { integrity: kStale } } }),
    stdout: 'ran\n', status: 0,
    stderr: /Error \[ERR_MANIFEST_ASSERT_INTEGRITY\]: The content of .*\n    at /,
  },
  {
    name: '"exit" ends with status 1 without running the module',
    files: { 'app.js': "console.log('ran');" },
    manifest: () => ({ onerror: 'exit', resources: { './app.js': { integrity: kStale } } }),
    stdout: '', status: 1, stderr: /ERR_MANIFEST_ASSERT_INTEGRITY/,
  },
  {
    name: 'integrity true accepts any content',
    files: { 'app.js': "console.log('any');" },
    manifest: () => ({ resources: { './app.js': { integrity: true } } }),
    stdout: 'any\n', status: 0,
  },
  {
    name: 'a resource in no scope is not found in the policy',
    files: { 'app.js': "require('./other');", 'other.js': "console.log('other');" },
    manifest: () => ({ resources: { './app.js': { integrity: true, dependencies: true } } }),
    stdout: '', status: 1, stderr: /other\.js" does not match the expected integrity\. The resource was not found in the policy\./,
  },
  {
    name: 'a "file:" scope allows every file',
    files: { 'app.js': "console.log(require('./lib/dep'));", 'lib/dep.js': "module.exports = 'deep';" },
    manifest: () => ({ scopes: { 'file:': { integrity: true, dependencies: true } } }),
    stdout: 'deep\n', status: 0,
  },
  {
    name: 'a cascading scope defers to its parent',
    files: { 'app.js': "console.log(require('./lib/dep'));",
             'lib/dep.js': "module.exports = require('./more');", 'lib/more.js': "module.exports = 'more';" },
    manifest: () => ({ scopes: {
      './': { integrity: true, dependencies: true },
      './lib/': { cascade: true },
    } }),
    stdout: 'more\n', status: 0,
  },
  {
    name: 'a scope without cascade stops the walk',
    files: { 'app.js': "require('./lib/dep');", 'lib/dep.js': "console.log('lib');" },
    manifest: () => ({ scopes: {
      './': { integrity: true, dependencies: true },
      './lib/': { dependencies: true },
    } }),
    stdout: '', status: 1, stderr: /dep\.js" does not match the expected integrity\. The resource was not found/,
  },
  {
    name: 'an unlisted dependency is missing',
    files: { 'app.js': "require('os');" },
    manifest: () => ({ resources: { './app.js': { integrity: true, dependencies: { fs: true } } } }),
    stdout: '', status: 1,
    stderr: /ERR_MANIFEST_DEPENDENCY_MISSING.*app\.js does not list os as a dependency specifier for conditions: require, vorn, vorn-addons/s,
  },
  {
    name: 'a dependency redirected to another file and to a builtin',
    files: { 'app.js': "console.log(require('./dep'), require('util') === require('path'));",
             'other.js': "module.exports = 'other';" },
    manifest: () => ({ resources: {
      './app.js': { integrity: true, dependencies: { './dep': './other.js', util: 'vorn:path', path: true } },
      './other.js': { integrity: true },
    } }),
    stdout: 'other true\n', status: 0,
  },
  {
    name: 'conditions: "require" for require, "import" for import',
    files: { 'app.js': "console.log(require('dep')); import('./m.mjs');",
             'm.mjs': "import dep from 'dep'; console.log(dep);",
             'cjs.js': "module.exports = 'cjs';", 'esm.mjs': "export default 'esm';" },
    manifest: () => {
      const dependencies = { dep: { require: './cjs.js', import: './esm.mjs' } };
      return { resources: {
        './app.js': { integrity: true, dependencies: { dep: dependencies.dep, './m.mjs': true } },
        './m.mjs': { integrity: true, dependencies },
        './cjs.js': { integrity: true }, './esm.mjs': { integrity: true },
      } };
    },
    stdout: 'cjs\nesm\n', status: 0,
  },
  {
    name: 'conditions none of which apply ask the enclosing scope under cascade',
    files: { 'app.js': "console.log(require('dep'));", 'fallback.js': "module.exports = 'scope';" },
    manifest: () => ({
      resources: { './app.js': { integrity: true, cascade: true,
                                 dependencies: { dep: { import: './nowhere.mjs' } } } },
      scopes: { './': { integrity: true, dependencies: { dep: './fallback.js' } } },
    }),
    stdout: 'scope\n', status: 0,
  },
  {
    name: 'conditions none of which apply, without cascade: missing',
    files: { 'app.js': "require('dep');" },
    manifest: () => ({ resources: { './app.js': { integrity: true,
                                                  dependencies: { dep: { import: './x.mjs' } } } } }),
    stdout: '', status: 1, stderr: /ERR_MANIFEST_DEPENDENCY_MISSING/,
  },
  {
    name: 'pattern keys: the longest prefix wins and "*" carries the rest',
    files: { 'app.js': "console.log(require('./lib/a'), require('./lib/deep/b'));",
             'impl/a.js': "module.exports = 'a';", 'special/b.js': "module.exports = 'b';" },
    manifest: () => ({
      resources: { './app.js': { integrity: true, dependencies: {
        './lib/*': './impl/*.js', './lib/deep/*': './special/*.js' } } },
      scopes: { './impl/': { integrity: true }, './special/': { integrity: true } },
    }),
    stdout: 'a b\n', status: 0,
  },
  {
    name: 'a pattern key with a star inside is refused at start-up',
    files: { 'app.js': "console.log('ran');" },
    manifest: () => ({ resources: { './app.js': { integrity: true, dependencies: { './a*b': true } } } }),
    stdout: '', status: 1,
    stderr: /ERR_MANIFEST_INVALID_SPECIFIER.*has invalid dependency mapping \.\/a\*b, pattern needs to have a single trailing "\*" in target/s,
  },
  {
    name: 'an ES module: its source, its imports and the preflight check',
    files: { 'main.mjs': "import './ok.mjs'; await import('./secret.mjs');",
             'ok.mjs': "console.log('ok');", 'secret.mjs': "console.log('secret');" },
    manifest: (f) => ({ resources: {
      './main.mjs': { integrity: sri(f('main.mjs')), dependencies: true },
      './ok.mjs': { integrity: sri(f('ok.mjs')) },
    } }),
    entry: 'main.mjs', stdout: 'ok\n', status: 1,
    stderr: /ERR_MANIFEST_DEPENDENCY_MISSING.*main\.mjs does not list \.\/secret\.mjs/s,
  },
  {
    name: 'a changed ES module source is refused',
    files: { 'main.mjs': "import './dep.mjs';", 'dep.mjs': "console.log('dep');" },
    manifest: (f) => ({ resources: {
      './main.mjs': { integrity: true, dependencies: true },
      './dep.mjs': { integrity: sri(f('dep.mjs'), 'sha256') },
    } }),
    edit: { 'dep.mjs': "console.log('changed');" },
    entry: 'main.mjs', stdout: '', status: 1, stderr: /dep\.mjs" does not match.*sha256-/s,
  },
  {
    name: 'a changed .json file is refused',
    files: { 'app.js': "console.log(require('./data.json').v);", 'data.json': '{"v":1}' },
    manifest: (f) => ({ resources: {
      './app.js': { integrity: true, dependencies: true },
      './data.json': { integrity: sri(f('data.json')) },
    } }),
    edit: { 'data.json': '{"v":2}' },
    stdout: '', status: 1, stderr: /data\.json" does not match/,
  },
  {
    name: 'a changed package.json is refused',
    files: { 'app.js': "console.log(require('./pkg'));",
             'pkg/package.json': '{"main":"main.js"}', 'pkg/main.js': "module.exports = 'pkg';" },
    manifest: (f) => ({
      resources: { './pkg/package.json': { integrity: sri(f('pkg/package.json')) } },
      scopes: { './': { integrity: true, dependencies: true }, './pkg/': { cascade: true } },
    }),
    edit: { 'pkg/package.json': '{"main":"main.js" }' },
    stdout: '', status: 1, stderr: /package\.json" does not match/,
  },
  {
    name: 'a changed add-on file is refused before it is opened',
    files: { 'app.js': "require('./addon.vorn');", 'addon.vorn': 'not a shared object' },
    manifest: () => ({ resources: {
      './app.js': { integrity: true, dependencies: true },
      './addon.vorn': { integrity: kStale },
    } }),
    stdout: '', status: 1, stderr: /addon\.vorn" does not match/,
  },
  {
    name: 'a worker parses the same manifest',
    files: { 'app.js': "new (require('worker_threads').Worker)(require('path').join(__dirname, 'w.js'));",
             'w.js': "console.log('worker');" },
    manifest: () => ({ resources: { './app.js': { integrity: true, dependencies: true } } }),
    stdout: '', status: 1, stderr: /w\.js" does not match the expected integrity\. The resource was not found/,
  },
  {
    name: 'evaluated text has no file to check; what it loads is checked',
    files: { 'dep.js': "module.exports = 'dep';" },
    manifest: (f) => ({ resources: { './dep.js': { integrity: sri(f('dep.js')) } },
                        scopes: { './': { dependencies: true } } }),
    entry: ['-e', "console.log(require('./dep'))"], stdout: 'dep\n', status: 0,
  },
  {
    name: 'a changed file that evaluated text loads is refused',
    files: { 'dep.js': "module.exports = 'dep';" },
    manifest: (f) => ({ resources: { './dep.js': { integrity: sri(f('dep.js')) } },
                        scopes: { './': { dependencies: true } } }),
    edit: { 'dep.js': "module.exports = 'changed';" },
    entry: ['-p', "require('./dep')"], stdout: '', status: 1,
    stderr: /ERR_MANIFEST_ASSERT_INTEGRITY.*dep\.js" does not match/s,
  },
  {
    name: "a worker's evaluated text runs",
    files: { 'app.js': "new (require('worker_threads').Worker)(\"console.log('worker eval')\", { eval: true });" },
    manifest: () => ({ resources: { './app.js': { integrity: true, dependencies: true } } }),
    stdout: 'worker eval\n', status: 0,
  },
];

// A manifest that cannot be built stops start-up before any user code.
const refused = [
  ['onerror "warn"', { onerror: 'warn' }, /ERR_MANIFEST_UNKNOWN_ONERROR.*Manifest specified unknown error behavior "warn"\./s],
  ['integrity a number', { resources: { './app.js': { integrity: 5 } } },
   /ERR_MANIFEST_INVALID_RESOURCE_FIELD.*app\.js has invalid property value for integrity/s],
  ['cascade a string', { resources: { './app.js': { integrity: true, cascade: 'yes' } } },
   /invalid property value for cascade/],
  ['dependencies an array', { resources: { './app.js': { dependencies: [] } } },
   /invalid property value for dependencies/],
  ['a scope with an integrity string', { scopes: { './': { integrity: kStale } } },
   /invalid property value for integrity/],
  ['two keys for one file that disagree', { resources: {
    './app.js': { integrity: true }, './x/../app.js': { integrity: kStale } } },
   /ERR_MANIFEST_INTEGRITY_MISMATCH/],
  ['not JSON', '{ "resources": ', /SyntaxError/],
];

// One scratch tree, a folder in it per run.
const scratch = tempTree('vorn-policy-');
let runs = 0;
function caseTree() {
  const dir = `run${runs++}`;
  fs.mkdirSync(path.join(scratch.root, dir));
  return { root: path.join(scratch.root, dir),
           write: (name, text) => scratch.write(path.join(dir, name), text) };
}

function run(root, manifest, entry, extra = []) {
  const policy = path.join(root, 'policy.json');
  fs.writeFileSync(policy, typeof manifest === 'string' ? manifest : JSON.stringify(manifest));
  return spawnSync(process.execPath,
                   ['--no-warnings', `--experimental-policy=${policy}`, ...extra, entry],
                   { cwd: root, encoding: 'utf8', env: exitingChildEnv() });
}

for (const c of cases) {
  const { root, write } = caseTree();
  for (const [name, text] of Object.entries(c.files)) write(name, text);
  const manifest = c.manifest((name) => path.join(root, name));
  for (const [name, text] of Object.entries(c.edit ?? {})) write(name, text);
  const [entry, ...before] = [c.entry ?? 'app.js'].flat().reverse();
  const child = run(root, manifest, entry, before.reverse());
  const report = `${c.name}\n--- stdout\n${child.stdout}--- stderr\n${child.stderr}`;
  assert.strictEqual(child.stdout, c.stdout, report);
  assert.strictEqual(child.status, c.status, report);
  if (c.stderr) assert.match(child.stderr, c.stderr, report);
  else assert.strictEqual(child.stderr, '', report);
}

for (const [name, manifest, stderr] of refused) {
  const { root, write } = caseTree();
  write('app.js', "console.log('user code');");
  const child = run(root, manifest, 'app.js');
  const report = `${name}\n${child.stderr}`;
  assert.strictEqual(child.stdout, '', report);
  assert.strictEqual(child.status, 1, report);
  assert.match(child.stderr, stderr, report);
}

// --policy-integrity: the manifest's own digest, with blanks around and
// between entries; a mismatch names the manifest URL and what was found.
{
  const { root, write } = caseTree();
  write('app.js', "console.log('ran');");
  const manifest = { resources: { './app.js': { integrity: true } } };
  fs.writeFileSync(path.join(root, 'policy.json'), JSON.stringify(manifest));
  const own = sri(path.join(root, 'policy.json'), 'sha512');
  const ok = run(root, manifest, 'app.js', [`--policy-integrity=  ${kStale}\t${own}  `]);
  assert.strictEqual(ok.stdout, 'ran\n', ok.stderr);
  const bad = run(root, manifest, 'app.js', [`--policy-integrity=${kStale}`]);
  assert.strictEqual(bad.status, 1);
  assert.strictEqual(bad.stdout, '');
  assert.match(bad.stderr, /The content of "file:\/\/.*\/policy\.json" does not match the expected integrity\. Integrities found are: sha384-/);
}

// A manifest in a folder whose name holds URL syntax: its relative keys
// still name the files beside it.
{
  const { root, write } = caseTree();
  const dir = path.join(root, 'a #b %c ?d');
  write('a #b %c ?d/app.js', "console.log('beside');");
  fs.writeFileSync(path.join(dir, 'policy.json'),
                   JSON.stringify({ resources: { './app.js': { integrity: true } } }));
  const child = spawnSync(process.execPath,
                          ['--no-warnings', `--experimental-policy=${path.join(dir, 'policy.json')}`,
                           path.join(dir, 'app.js')],
                          { encoding: 'utf8', env: exitingChildEnv() });
  assert.strictEqual(child.stdout, 'beside\n', child.stderr);
}

// The warning, once.
{
  const { root, write } = caseTree();
  write('app.js', '');
  fs.writeFileSync(path.join(root, 'policy.json'), '{"resources":{"./app.js":{"integrity":true}}}');
  const child = spawnSync(process.execPath, ['--experimental-policy=policy.json', 'app.js'],
                          { cwd: root, encoding: 'utf8' });
  assert.strictEqual(child.stderr.match(/ExperimentalWarning: Policies are experimental\./g).length, 1,
                     child.stderr);
}

// Integrity strings.
{
  const SRI = require('internal/policy/sri');
  const a = `sha256-${crypto.createHash('sha256').update('a').digest('base64')}`;
  const b = `sha384-${crypto.createHash('sha384').update('b').digest('base64')}`;
  const parsed = SRI.parse(`${a} ${b}?opt\t `);
  assert.deepStrictEqual(parsed.map((e) => [e.algorithm, e.value.toString('base64'), e.options]),
                         [['sha256', a.slice(7), null], ['sha384', b.slice(7), 'opt']]);
  assert.ok(Object.isFrozen(parsed[0]));
  assert.strictEqual(Object.getPrototypeOf(parsed[0]), null);
  assert.deepStrictEqual(SRI.parse(''), []);
  const failures = [
    [`${a}${b}`, 'sha384'.charAt(0), a.length],
    [`x ${a}`, 'x', 0],
    [`${a} md5-AAAA`, ' ', a.length],
    ['sha1-AAAA', 's', 0],
  ];
  for (const [text, char, position] of failures) {
    assert.throws(() => SRI.parse(text), {
      code: 'ERR_SRI_PARSE',
      message: `Subresource Integrity string ${JSON.stringify(text)} had an unexpected ` +
               `${JSON.stringify(char)} at position ${position}`,
    }, text);
  }
}

// Without the option the holder was never set up.
assert.throws(() => require('internal/process/policy').manifest, { code: 'ERR_MANIFEST_TDZ' });
