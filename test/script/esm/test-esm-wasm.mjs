// Flags: --experimental-wasm-modules --no-warnings
// WebAssembly modules: imports are module namespaces, exports are bindings;
// bytes that do not compile name their URL.

import assert from 'assert';
import { add } from '../../fixtures/esm/plain/add.wasm';

// add(a, b) is a + b + base() of ./env.mjs.
assert.strictEqual(add(1, 2), 103);

await assert.rejects(import('data:application/wasm;base64,AGFzbQ=='),
                     { message: /^data:application\/wasm;base64,AGFzbQ==: / });
await assert.rejects(import('data:application/wasm,not-a-module'),
                     (err) => err instanceof WebAssembly.CompileError);
