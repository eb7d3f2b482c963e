'use strict';
// Flags: --pending-deprecation
// The old RSA-PSS option names warn, with their own texts, when asked to.
const assert = require('assert');
const { generateKeyPairSync } = require('crypto');
const warnings = [];
process.on('warning', (w) => warnings.push([w.name, w.code, w.message]));
generateKeyPairSync('rsa-pss', { modulusLength: 512, hash: 'sha256', mgf1Hash: 'sha256' });
process.on('exit', () => assert.deepStrictEqual(warnings, [
  ['DeprecationWarning', 'DEP0154',
   '"options.hash" is deprecated, use "options.hashAlgorithm" instead.'],
  ['DeprecationWarning', 'DEP0154',
   '"options.mgf1Hash" is deprecated, use "options.mgf1HashAlgorithm" instead.'],
]));
