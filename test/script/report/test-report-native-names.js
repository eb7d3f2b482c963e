'use strict';
// The native stack of a report names the runtime library's own functions,
// which its dynamic symbol table (the public interface alone) does not hold.
const assert = require('assert');

const frames = process.report.getReport().nativeStack;
const own = frames.filter((frame) => frame.symbol.includes('libdezoz2.so'));
assert.ok(own.length > 0, JSON.stringify(frames));
const names = own.map((frame) => frame.symbol.split(' [')[0]);
// The report's writer and an internal function without external linkage.
assert.ok(names.some((name) => name.startsWith('vorn::GetVornReport(')), names.join('\n'));
assert.ok(names.some((name) => name.includes('(anonymous namespace)::GetReport(')),
          names.join('\n'));
