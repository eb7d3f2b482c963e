'use strict';

// Channel behaviour against a local port where no name server listens:
// refusals, cancellation and server changes while queries are pending.

const assert = require('assert');
const dns = require('dns');
const dnsPromises = require('dns/promises');

const noServer = '127.0.0.1:1';

function settle(promise) {
  return promise.then((value) => ({ value }), (error) => ({ error }));
}

async function main() {
  // Refused by the port, in both module forms.
  {
    const r = new dnsPromises.Resolver({ timeout: 500, tries: 1 });
    r.setServers([noServer]);
    const { error } = await settle(r.resolve4('refused.test'));
    assert.strictEqual(error.code, 'ECONNREFUSED');
    assert.strictEqual(error.syscall, 'queryA');
    assert.strictEqual(error.hostname, 'refused.test');
    assert.strictEqual(error.message, 'queryA ECONNREFUSED refused.test');
    assert.strictEqual(error.errno, undefined);
  }
  {
    const r = new dns.Resolver({ timeout: 500, tries: 1 });
    r.setServers([noServer]);
    const error =
      await new Promise((resolve) => r.resolveMx('refused.test', resolve));
    assert.strictEqual(error.code, 'ECONNREFUSED');
  }

  // With no servers at all a query fails at once.
  {
    const r = new dnsPromises.Resolver();
    r.setServers([]);
    assert.strictEqual((await settle(r.resolve4('none.test'))).error.code,
                       'ESERVFAIL');
  }

  // A cancelled query ends with ECANCELLED before the refusal arrives; the
  // other channel's query is not touched. (Several queries on one channel
  // are cancelled against a silent server: test/fixtures/dns/.)
  {
    const r = new dnsPromises.Resolver({ timeout: 500, tries: 1 });
    const other = new dnsPromises.Resolver({ timeout: 500, tries: 1 });
    r.setServers([noServer]);
    other.setServers([noServer]);
    const pending = r.resolve4('a.test');
    const untouched = other.resolve4('c.test');
    r.cancel();
    assert.strictEqual((await settle(pending)).error.code, 'ECANCELLED');
    assert.strictEqual((await settle(untouched)).error.code, 'ECONNREFUSED');
  }

  // Changing servers while a query is pending fails and keeps the old list.
  for (const Resolver of [dns.Resolver, dnsPromises.Resolver]) {
    const r = new Resolver({ timeout: 500, tries: 1 });
    r.setServers([noServer, '[::1]:5353']);
    const before = r.getServers();
    const done = Resolver === dns.Resolver ?
      new Promise((resolve) => r.resolve4('pending.test', resolve)) :
      r.resolve4('pending.test').catch((err) => err);
    assert.throws(() => r.setServers(['5.6.7.8']), {
      code: 'ERR_DNS_SET_SERVERS_FAILED',
      message: 'c-ares failed to set servers: ' +
               '"There are pending queries." [5.6.7.8]',
    });
    assert.deepStrictEqual(r.getServers(), before);
    r.cancel();
    assert.strictEqual((await done).code, 'ECANCELLED');
    r.setServers(['5.6.7.8']);
    assert.deepStrictEqual(r.getServers(), ['5.6.7.8']);
  }

  // The module's setServers rebinds its functions (and, from "dns", the
  // promise module's); the promise module's own leaves "dns" alone.
  {
    const bound = dns.resolve4;
    dns.setServers(['9.9.9.9']);
    assert.notStrictEqual(dns.resolve4, bound);
    assert.deepStrictEqual(dns.getServers(), ['9.9.9.9']);
    assert.deepStrictEqual(dnsPromises.getServers(), ['9.9.9.9']);
    dnsPromises.setServers(['8.8.4.4']);
    assert.deepStrictEqual(dnsPromises.getServers(), ['8.8.4.4']);
    assert.deepStrictEqual(dns.getServers(), ['9.9.9.9']);
  }
}

main().then(() => console.log('ok'));
