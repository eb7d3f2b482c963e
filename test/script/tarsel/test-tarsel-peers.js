'use strict';
// Both lexer builds give the recorded names for every file of the peer
// corpus (test/fixtures/tarsel/peers.json; VORN_TEST_RECORD=1 rewrites it
// from the script build, to be reviewed before committing).
// Flags: --expose-internals

const assert = require('assert');
const fs = require('fs');
const path = require('path');
const { builds } = require('./builds');
const { peerFiles } = require('./peers');

const expectedFile = path.resolve(__dirname, '../../fixtures/tarsel/peers.json');

function lex(lexer, source) {
  try {
    return lexer.parse(source);
  } catch (e) {
    return { error: e.loc ?? e.idx };
  }
}

(async () => {
  const files = peerFiles();
  if (process.env.VORN_TEST_RECORD === '1') {
    const record = {};
    for (const [name, source] of files) record[name] = lex(builds[0].lexer, source);
    fs.writeFileSync(expectedFile, JSON.stringify(record, null, 1) + '\n');
  }
  const expected = JSON.parse(fs.readFileSync(expectedFile, 'utf8'));
  assert.deepStrictEqual([...files.keys()], Object.keys(expected));
  for (const { label, lexer } of builds) {
    await lexer.init();
    for (const [name, source] of files) {
      assert.deepStrictEqual(lex(lexer, source), expected[name], `${label}: ${name}`);
    }
  }
})().catch((e) => {
  process.exitCode = 1;
  console.error(e);
});
