'use strict';
// Writes the module tree of the require benchmark: `packages` directories
// of `modules` files each, a main.js that requires every package, and
// shell.js, which makes js102 read, compile and run the same sources, and
// concat.js, the same sources concatenated into one script.
const fs = require('fs');
const path = require('path');

const [root, packages, modules] = [process.argv[2], +process.argv[3], +process.argv[4]];
const files = [];
for (let p = 0; p < packages; p++) {
  const dir = path.join(root, 'vorn_modules', `pkg${p}`);
  fs.mkdirSync(dir, { recursive: true });
  fs.writeFileSync(path.join(dir, 'package.json'), JSON.stringify({ main: 'm0.js' }));
  for (let m = 0; m < modules; m++) {
    const next = m + 1 < modules ? `require('./m${m + 1}.js')` : 'null';
    const source = `'use strict';\nconst next = ${next};\n` +
      `function value(x) { return x * ${m} + (next ? next.value(x) : 0); }\n` +
      `module.exports = { id: 'pkg${p}/m${m}', value, depth: next ? next.depth + 1 : 1 };\n`;
    const file = path.join(dir, `m${m}.js`);
    fs.writeFileSync(file, source);
    files.push(file);
  }
}
let main = "'use strict';\nlet total = 0;\n";
for (let p = 0; p < packages; p++) main += `total += require('pkg${p}').depth;\n`;
main += `if (total !== ${packages * modules}) throw new Error('wrong total ' + total);\n`;
fs.writeFileSync(path.join(root, 'main.js'), main);

// The shell evaluates each package from its last module up, so that every
// require finds its module already made.
const shell = `'use strict';
const files = ${JSON.stringify(files)};
const made = new Map();
for (let i = files.length - 1; i >= 0; i--) {
  const fn = new Function('exports', 'require', 'module', '__filename', '__dirname',
                          os.file.readFile(files[i]));
  const module = { exports: {} };
  const dir = files[i].slice(0, files[i].lastIndexOf('/'));
  fn(module.exports, (r) => made.get(dir + r.slice(1)), module, files[i], dir);
  made.set(files[i], module.exports);
}
`;
fs.writeFileSync(path.join(root, 'shell.js'), shell);
// bound.js reads the same list.
fs.writeFileSync(path.join(root, 'files.json'), JSON.stringify(files));

// concat.js: every module's source in one script, each wrapped as the
// function the loader would make, called in the same order as shell.js.
let concat = "'use strict';\nconst made = new Map();\nconst modules = [\n";
for (const file of files) {
  const dir = file.slice(0, file.lastIndexOf('/'));
  concat += `[${JSON.stringify(file)}, ${JSON.stringify(dir)}, ` +
    `function (exports, require, module, __filename, __dirname) {\n` +
    `${fs.readFileSync(file, 'latin1')}\n}],\n`;
}
concat += `];
for (let i = modules.length - 1; i >= 0; i--) {
  const [file, dir, fn] = modules[i];
  const module = { exports: {} };
  fn(module.exports, (r) => made.get(dir + r.slice(1)), module, file, dir);
  made.set(file, module.exports);
}
`;
fs.writeFileSync(path.join(root, 'concat.js'), concat);
