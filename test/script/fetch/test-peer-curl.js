'use strict';
// curl -F uploads to a vorn HTTP server whose handler reads them with
// new Response(req, { headers }).formData().

const assert = require('assert');
const crypto = require('crypto');
const http = require('http');
const { mustCall, tempTree } = require('../common');
const { requirePeer, run } = require('./peers');

const curl = requirePeer('curl');

(async () => {
  const { write } = tempTree('vorn-fetch-curl-');
  const binary = crypto.randomBytes(3 * 1024 * 1024 + 7);
  const binaryFile = write('data.bin', binary);
  const textFile = write('notes.txt', 'text file\r\n--not a boundary\r\n');

  const server = http.createServer(async (req, res) => {
    try {
      const form = await new Response(req, { headers: req.headers }).formData();
      const out = [];
      for (const [name, value] of form) {
        if (typeof value === 'string') {
          out.push([name, value]);
        } else {
          const bytes = Buffer.from(await value.arrayBuffer());
          out.push([name, value.name, value.type, bytes.length,
                    crypto.createHash('sha256').update(bytes).digest('hex')]);
        }
      }
      res.end(JSON.stringify(out));
    } catch (err) {
      res.statusCode = 400;
      res.end(`${err.message}`);
    }
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const url = `http://127.0.0.1:${server.address().port}/`;
  try {
    const stdout = await run(curl, [
      '-sS', '--fail-with-body', '--max-time', '20',
      '-F', 'plain=hello world',
      '-F', 'utf=naïve €',
      '-F', `bin=@${binaryFile};type=application/x-binary`,
      '-F', `notes=@${textFile};filename=renamed.txt`,
      '-F', 'empty=',
      url,
    ]);
    assert.deepStrictEqual(JSON.parse(stdout.toString()), [
      ['plain', 'hello world'],
      ['utf', 'naïve €'],
      ['bin', 'data.bin', 'application/x-binary', binary.length,
       crypto.createHash('sha256').update(binary).digest('hex')],
      ['notes', 'renamed.txt', 'text/plain', 29,
       crypto.createHash('sha256').update('text file\r\n--not a boundary\r\n').digest('hex')],
      ['empty', ''],
    ]);
  } finally {
    server.close();
  }
})().then(mustCall());
