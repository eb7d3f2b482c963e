'use strict';
// Every row of the web platform's URL tables (urltestdata.json and
// setters_tests.json, unpacked by tools/install-deps.sh) gives the table's
// result, apart from the setter rows listed below with the reason.

const assert = require('assert');
const fs = require('fs');
const path = require('path');

const registry = path.join(__dirname, '../../../out/deps/url-tables/usr/share/cargo/registry');
const crate = fs.readdirSync(registry).find((name) => name.startsWith('url-'));
assert.ok(crate, `no URL tables under ${registry}: run tools/install-deps.sh`);
const tables = path.join(registry, crate, 'tests');
const load = (name) => JSON.parse(fs.readFileSync(path.join(tables, name), 'utf8'));

const components = ['href', 'origin', 'protocol', 'username', 'password', 'host',
                    'hostname', 'port', 'pathname', 'search', 'hash'];

// Rows where this runtime's own rules differ from the table, keyed by
// setter, URL and new value, with the href this runtime gives.
const knownSetterDifferences = new Map([
  // A hostname with a port is refused as a whole, not cut at the colon.
  ['hostname http://example.net/path example.com:8080', 'http://example.net/path'],
  ['hostname http://example.net:8080/path example.com:', 'http://example.net:8080/path'],
  // Empty leading segments of a file path are kept.
  ['pathname file://monkey/ \\\\', 'file://monkey//'],
  ['pathname file:///unicorn //\\/', 'file://////'],
  ['pathname file:///unicorn //monkey/..//', 'file://///'],
]);

let rows = 0;
for (const row of load('urltestdata.json')) {
  if (typeof row === 'string') continue;  // a comment
  rows++;
  const what = `${JSON.stringify(row.input)} against ${JSON.stringify(row.base)}`;
  const make = () => (row.base === null ? new URL(row.input) : new URL(row.input, row.base));
  if (row.failure) {
    assert.throws(make, { code: 'ERR_INVALID_URL' }, what);
    continue;
  }
  const url = make();
  for (const key of components) {
    if (key in row) assert.strictEqual(url[key], row[key], `${key} of ${what}`);
  }
  // The serialization parses back to itself.
  assert.strictEqual(new URL(url.href).href, url.href, what);
}
assert.ok(rows > 600, `only ${rows} rows`);

const setters = load('setters_tests.json');
const seen = new Set();
for (const attribute of Object.keys(setters)) {
  if (attribute === 'comment') continue;
  for (const row of setters[attribute]) {
    const key = `${attribute} ${row.href} ${row.new_value}`;
    const url = new URL(row.href);
    url[attribute] = row.new_value;
    const mismatches = Object.keys(row.expected).filter((k) => url[k] !== row.expected[k]);
    if (knownSetterDifferences.has(key)) {
      seen.add(key);
      assert.notDeepStrictEqual(mismatches, [], `${key} now matches the table`);
      assert.strictEqual(url.href, knownSetterDifferences.get(key), key);
      continue;
    }
    for (const k of mismatches) {
      assert.strictEqual(url[k], row.expected[k], `${k} after setting ${key}`);
    }
  }
}
assert.deepStrictEqual([...knownSetterDifferences.keys()].filter((k) => !seen.has(k)), []);
