'use strict';
// fetch against nginx: gzip and brotli bodies decoded to the file's bytes,
// and chains of `return 302` followed up to the limit.

const assert = require('assert');
const { spawn } = require('child_process');
const crypto = require('crypto');
const fs = require('fs');
const path = require('path');
const { mustCall, tempTree } = require('../common');
const { deadline } = require('./helpers');
const { freePort, requirePeer } = require('./peers');

const nginx = requirePeer('nginx', ['/usr/sbin']);
const brotliModule = '/usr/lib/nginx/modules/ngx_http_brotli_filter_module.so';
const hasBrotli = fs.existsSync(brotliModule);

(async () => {
  const { root, write } = tempTree('vorn-fetch-nginx-');
  fs.chmodSync(root, 0o755);
  // Text compresses; a random tail makes sure every block differs.
  const body = Buffer.concat([Buffer.from('nginx body line\n'.repeat(200000)),
                              crypto.randomBytes(100000)]);
  write('www/file.txt', body);
  const port = await freePort();
  const hops = [];
  for (let i = 0; i < 21; i++)
    hops.push(`location = /r${i} { return 302 /r${i + 1}; }`);
  hops.push('location = /r21 { return 200 "end of chain"; }');
  write('nginx.conf', `
${hasBrotli ? `load_module ${brotliModule};` : ''}
daemon off;
master_process off;
worker_processes 1;
pid ${root}/nginx.pid;
error_log ${root}/error.log;
events { worker_connections 64; }
http {
  access_log off;
  client_body_temp_path ${root}/tmp-body;
  proxy_temp_path ${root}/tmp-proxy;
  fastcgi_temp_path ${root}/tmp-fastcgi;
  uwsgi_temp_path ${root}/tmp-uwsgi;
  scgi_temp_path ${root}/tmp-scgi;
  types { text/plain txt; }
  gzip on;
  gzip_min_length 0;
  gzip_types text/plain;
  ${hasBrotli ? 'brotli on; brotli_min_length 0; brotli_types text/plain;' : ''}
  server {
    listen 127.0.0.1:${port};
    root ${root}/www;
    ${hops.join('\n    ')}
  }
}
`);
  const server = spawn(nginx, ['-p', root, '-c', `${root}/nginx.conf`], { stdio: 'inherit' });
  const base = `http://127.0.0.1:${port}`;
  try {
    // Wait for the port to answer.
    for (let tries = 0; ; tries++) {
      try {
        await fetch(`${base}/r21`);
        break;
      } catch (err) {
        if (tries > 100) throw err;
        await new Promise((resolve) => setTimeout(resolve, 50));
      }
    }

    const codings = [
      [{}, 'gzip'],
      [{ 'accept-encoding': 'gzip' }, 'gzip'],
      [{ 'accept-encoding': 'identity' }, null],
    ];
    if (hasBrotli) codings.push([{ 'accept-encoding': 'br' }, 'br']);
    for (const [headers, coding] of codings) {
      const r = await deadline(fetch(`${base}/file.txt`, { headers }));
      assert.strictEqual(r.headers.get('content-encoding'), coding);
      assert(Buffer.from(await r.arrayBuffer()).equals(body), `${coding} decoded`);
    }

    const chain = await deadline(fetch(`${base}/r1`));
    assert.deepStrictEqual([chain.status, chain.redirected, chain.url, await chain.text()],
                           [200, true, `${base}/r21`, 'end of chain']);
    const tooLong = await deadline(fetch(`${base}/r0`).catch((e) => e));
    assert.strictEqual(tooLong.message, 'fetch failed');
    assert.strictEqual(tooLong.cause.message, 'redirect count exceeded');
  } finally {
    server.kill();
  }
})().then(mustCall());
