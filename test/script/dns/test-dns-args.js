// Flags: --expose-internals
'use strict';

// Argument checking, server lists, literal lookups and the binding's helpers;
// nothing here needs a name server.

const assert = require('assert');
const util = require('util');
const dns = require('dns');
const dnsPromises = require('dns/promises');
const { ChannelWrap, canonicalizeIP, strerror } =
  require('internal/test/binding').internalBinding('cares_wrap');

const noop = () => {};
const resolver = new dns.Resolver();

// [label, thunk, code, message (optional)]
const badInputs = [
  ['lookup host type', () => dns.lookup(1, noop), 'ERR_INVALID_ARG_TYPE'],
  ['lookup hints', () => dns.lookup('x', { hints: 1024 }, noop),
   'ERR_INVALID_ARG_VALUE'],
  ['lookup family', () => dns.lookup('x', { family: 5 }, noop),
   'ERR_INVALID_ARG_VALUE'],
  ['lookup numeric family', () => dns.lookup('x', 5, noop),
   'ERR_INVALID_ARG_VALUE'],
  ['lookup options type', () => dns.lookup('x', 'y', noop),
   'ERR_INVALID_ARG_TYPE'],
  ['lookup no callback', () => dns.lookup('x', {}), 'ERR_INVALID_ARG_TYPE'],
  ['lookup all', () => dns.lookup('x', { all: 1 }, noop),
   'ERR_INVALID_ARG_TYPE'],
  ['lookup verbatim', () => dns.lookup('x', { verbatim: 'y' }, noop),
   'ERR_INVALID_ARG_TYPE'],
  ['promise lookup family text', () => dnsPromises.lookup('x', { family: 'IPv6' }),
   'ERR_INVALID_ARG_VALUE'],
  ['promise lookup options', () => dnsPromises.lookup('x', 'y'),
   'ERR_INVALID_ARG_TYPE'],
  ['lookupService args', () => dns.lookupService('127.0.0.1', 22),
   'ERR_MISSING_ARGS'],
  ['lookupService address', () => dns.lookupService('nope', 22, noop),
   'ERR_INVALID_ARG_VALUE'],
  ['lookupService address object',
   () => dns.lookupService({ toString() { return '1.2.3.4'; } }, 22, noop),
   'ERR_INVALID_ARG_VALUE'],
  ['lookupService port', () => dns.lookupService('127.0.0.1', 65536, noop),
   'ERR_SOCKET_BAD_PORT'],
  ['lookupService callback', () => dns.lookupService('127.0.0.1', 22, 1),
   'ERR_INVALID_ARG_TYPE'],
  ['promise lookupService args', () => dnsPromises.lookupService('127.0.0.1'),
   'ERR_MISSING_ARGS'],
  ['resolve rrtype', () => dns.resolve('x', 'XYZ', noop), 'ERR_INVALID_ARG_VALUE'],
  ['resolve inherited key', () => dns.resolve('x', 'toString', noop),
   'ERR_INVALID_ARG_VALUE'],
  ['resolve rrtype type', () => dns.resolve('x', 1, noop), 'ERR_INVALID_ARG_TYPE'],
  ['resolve4 name', () => dns.resolve4(1, noop), 'ERR_INVALID_ARG_TYPE'],
  ['resolve4 callback', () => dns.resolve4('x'), 'ERR_INVALID_ARG_TYPE'],
  ['promise resolve rrtype', () => dnsPromises.resolve('x', 'XYZ'),
   'ERR_INVALID_ARG_VALUE'],
  ['promise resolve4 name', () => dnsPromises.resolve4(1), 'ERR_INVALID_ARG_TYPE'],
  ['reverse of no address', () => dns.reverse('1.2.3', noop), 'EINVAL',
   'getHostByAddr EINVAL 1.2.3'],
  ['timeout below -1', () => new dns.Resolver({ timeout: -2 }), 'ERR_OUT_OF_RANGE'],
  ['timeout fraction', () => new dns.Resolver({ timeout: 1.5 }),
   'ERR_OUT_OF_RANGE'],
  ['tries 0', () => new dns.Resolver({ tries: 0 }), 'ERR_OUT_OF_RANGE'],
  ['tries type', () => new dnsPromises.Resolver({ tries: 'x' }),
   'ERR_INVALID_ARG_TYPE'],
  ['servers not array', () => resolver.setServers('1.2.3.4'),
   'ERR_INVALID_ARG_TYPE'],
  ['server not string', () => resolver.setServers([1]), 'ERR_INVALID_ARG_TYPE'],
  ['server name', () => resolver.setServers(['foo']), 'ERR_INVALID_IP_ADDRESS',
   'Invalid IP address: foo'],
  ['server port 0', () => resolver.setServers(['1.2.3.4:0']),
   'ERR_INVALID_ARG_VALUE'],
  ['server port too big', () => resolver.setServers(['1.2.3.4:70000']),
   'ERR_INVALID_ARG_VALUE'],
  ['module setServers', () => dns.setServers(['bad']), 'ERR_INVALID_IP_ADDRESS'],
  ['local address type', () => resolver.setLocalAddress(1),
   'ERR_INVALID_ARG_TYPE'],
  ['local address text', () => resolver.setLocalAddress('x'),
   'ERR_INVALID_ARG_VALUE', 'Invalid IP address.'],
  ['two IPv4', () => resolver.setLocalAddress('10.0.0.1', '10.0.0.2'),
   'ERR_INVALID_ARG_VALUE', 'Cannot specify two IPv4 addresses.'],
  ['two IPv6', () => resolver.setLocalAddress('::1', 'fe80::1'),
   'ERR_INVALID_ARG_VALUE', 'Cannot specify two IPv6 addresses.'],
  ['second local address text', () => resolver.setLocalAddress('10.0.0.1', 'x'),
   'ERR_INVALID_ARG_VALUE', 'Invalid IP address.'],
  ['second local address type', () => resolver.setLocalAddress('10.0.0.1', 5),
   'ERR_INVALID_ARG_TYPE'],
  ['result order', () => dns.setDefaultResultOrder('x'), 'ERR_INVALID_ARG_VALUE'],
];

for (const [label, thunk, code, message] of badInputs) {
  assert.throws(thunk, (err) => {
    assert.strictEqual(err.code, code, label);
    if (message !== undefined) assert.strictEqual(err.message, message, label);
    return true;
  }, label);
}

// [servers set, getServers afterwards]
const serverLists = [
  [['8.8.8.8'], ['8.8.8.8']],
  [['8.8.8.8:53'], ['8.8.8.8']],
  [['1.2.3.4:5353'], ['1.2.3.4:5353']],
  [['[::1]:5353'], ['[::1]:5353']],
  [['[::1]'], ['::1']],
  [['[::1]:0'], ['::1']],
  [['::1'], ['::1']],
  [['1.2.3.4', '[2001:db8::1]:5353'], ['1.2.3.4', '[2001:db8::1]:5353']],
  [[], []],
];
for (const [servers, expected] of serverLists) {
  for (const r of [new dns.Resolver(), new dnsPromises.Resolver()]) {
    r.setServers(servers);
    assert.deepStrictEqual(r.getServers(), expected, servers.join(','));
  }
}

// Local addresses that are accepted.
resolver.setLocalAddress('10.0.0.1');
resolver.setLocalAddress('10.0.0.1', '::1');
resolver.setLocalAddress('::1', '10.0.0.1');

// The binding refuses what cannot name a server instead of stopping.
{
  const channel = new ChannelWrap(-1, 4);
  const rows = [
    [[[4, '1.2.3.4', 0]], 17],
    [[[4, '::1', 53]], 17],
    [[[6, '1.2.3.4', 53]], 17],
    [[[4, '1.2.3.4', 53], [6, '::1', 5353]], 0],
  ];
  for (const [triples, status] of rows)
    assert.strictEqual(channel.setServers(triples), status,
                       JSON.stringify(triples));
  assert.deepStrictEqual(channel.getServers(), [['1.2.3.4', 53], ['::1', 5353]]);
}

// [input, canonical text or undefined]
const canonical = [
  ['0:0:0:0:0:0:0:1', '::1'],
  ['127.0.0.1', '127.0.0.1'],
  ['2001:DB8:0:0:0:0:0:1', '2001:db8::1'],
  ['example.com', undefined],
  ['1.2.3', undefined],
];
for (const [input, expected] of canonical)
  assert.strictEqual(canonicalizeIP(input), expected, input);
assert.strictEqual(canonicalizeIP(), undefined);
assert.strictEqual(strerror(-1000), 'There are pending queries.');
assert.strictEqual(typeof strerror(17), 'string');

// Constants and exports.
for (const [name, value] of [['NOTFOUND', 'ENOTFOUND'], ['TIMEOUT', 'ETIMEOUT'],
                             ['CANCELLED', 'ECANCELLED'], ['NODATA', 'ENODATA'],
                             ['CONNREFUSED', 'ECONNREFUSED']]) {
  assert.strictEqual(dns[name], value);
  assert.strictEqual(dnsPromises[name], value);
}
assert.strictEqual(dns.ADDRCONFIG, 32);
assert.strictEqual(dns.promises, dnsPromises);
assert.strictEqual(dns.resolve4.name, 'bound queryA');

const warnings = [];
process.on('warning', (w) => warnings.push(w));

async function main() {
  const lookup = (host, options) => new Promise((resolve, reject) => {
    dns.lookup(host, options,
               (err, ...result) => (err ? reject(err) : resolve(result)));
  });

  // [host, options, callback arguments after the error]
  const lookups = [
    ['127.0.0.1', { all: true }, [[{ address: '127.0.0.1', family: 4 }]]],
    ['::1', {}, ['::1', 6]],
    ['localhost', { family: 4 }, ['127.0.0.1', 4]],
    ['localhost', { family: 'IPv4', all: true },
     [[{ address: '127.0.0.1', family: 4 }]]],
    ['', {}, [null, 4]],
    ['', { family: 6 }, [null, 6]],
    ['', { all: true }, [[]]],
    ['localhost', { family: 4, hints: dns.ADDRCONFIG | dns.V4MAPPED },
     ['127.0.0.1', 4]],
    ['localhost', { family: 6, hints: dns.V4MAPPED }, ['::ffff:127.0.0.1', 6]],
  ];
  for (const [host, options, expected] of lookups)
    assert.deepStrictEqual(await lookup(host, options), expected, host);

  // [host, options, resolved value]
  const promiseLookups = [
    ['127.0.0.1', undefined, { address: '127.0.0.1', family: 4 }],
    ['localhost', 4, { address: '127.0.0.1', family: 4 }],
    ['', undefined, { address: null, family: 4 }],
    ['', { all: true }, []],
  ];
  for (const [host, options, expected] of promiseLookups)
    assert.deepStrictEqual(await dnsPromises.lookup(host, options), expected, host);

  // Refused by the system resolver after the start, and by libuv before it
  // (a name too long): [host, code, syscall message]
  const longName = 'x'.repeat(300);
  const failedLookups = [
    ['a..b', 'ENOTFOUND', 'getaddrinfo ENOTFOUND a..b'],
    [longName, 'EINVAL', `getaddrinfo EINVAL ${longName}`],
  ];
  for (const [host, code, message] of failedLookups) {
    for (const run of [lookup, dnsPromises.lookup]) {
      await assert.rejects(run(host, {}), (err) => {
        assert.strictEqual(err.code, code);
        assert.strictEqual(err.message, message);
        assert.strictEqual(err.syscall, 'getaddrinfo');
        assert.strictEqual(err.hostname, host);
        assert.strictEqual(typeof err.errno, 'number');
        return true;
      }, host);
    }
  }

  assert.deepStrictEqual(await util.promisify(dns.lookup)('127.0.0.1'),
                         { address: '127.0.0.1', family: 4 });

  // One warning for every empty host name of the process.
  await new Promise((resolve) => setImmediate(resolve));
  const deprecations = warnings.filter((w) => w.code === 'DEP0118');
  assert.strictEqual(deprecations.length, 1);
  assert.strictEqual(deprecations[0].message,
                     'The provided hostname "" is not a valid hostname, and ' +
                     'is supported in the dns module solely for compatibility.');

  const service = await dnsPromises.lookupService('127.0.0.1', 22);
  assert.strictEqual(service.hostname, 'localhost');
  assert.strictEqual(typeof service.service, 'string');
}

main().then(() => console.log('ok'));
