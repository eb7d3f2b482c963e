'use strict';
// Python's email parser reads the multipart bodies FormData writes: every
// part's name, filename, type and bytes, and no defects.

const assert = require('assert');
const crypto = require('crypto');
const { File } = require('buffer');
const { mustCall } = require('../common');
const { requirePeer, run } = require('./peers');

const python = requirePeer('python3');

const script = `
import sys, json, hashlib
from email import policy
from email.parser import BytesParser
msg = BytesParser(policy=policy.HTTP).parsebytes(sys.stdin.buffer.read())
out = {'multipart': msg.is_multipart(), 'defects': [str(d) for d in msg.defects], 'parts': []}
for part in msg.iter_parts():
    payload = part.get_payload(decode=True)
    out['defects'] += [str(d) for d in part.defects]
    out['parts'].append([part.get_param('name', header='content-disposition'),
                         part.get_filename(), part.get_content_type(), len(payload),
                         hashlib.sha256(payload).hexdigest()])
print(json.dumps(out))
`;

const sha = (bytes) => crypto.createHash('sha256').update(bytes).digest('hex');

(async () => {
  // Bytes with every value and many line-break-like runs.
  const binary = Buffer.concat([crypto.randomBytes(200000), Buffer.from('\r\n--\r\n\n\r')]);
  const fd = new FormData();
  fd.append('field', 'value with\nline break');
  fd.append('unicode ☃', 'ünïcödé');
  fd.append('file', new File([binary], 'random.bin', { type: 'application/octet-stream' }));
  fd.append('page', new Blob(['<p>hi</p>'], { type: 'text/html' }), 'page.html');
  fd.append('empty', new File([], 'empty.txt', { type: 'text/plain' }));

  const request = new Request('http://127.0.0.1/', { method: 'POST', body: fd });
  const head = Buffer.from(`Content-Type: ${request.headers.get('content-type')}\r\n\r\n`);
  const body = Buffer.from(await request.arrayBuffer());
  const result = JSON.parse((await run(python, ['-c', script], {
    input: Buffer.concat([head, body]),
  })).toString());
  assert.deepStrictEqual(result, {
    multipart: true,
    defects: [],
    parts: [
      ['field', null, 'text/plain', 22, sha('value with\r\nline break')],
      ['unicode ☃', null, 'text/plain', 11, sha('ünïcödé')],
      ['file', 'random.bin', 'application/octet-stream', binary.length, sha(binary)],
      ['page', 'page.html', 'text/html', 9, sha('<p>hi</p>')],
      ['empty', 'empty.txt', 'text/plain', 0, sha('')],
    ],
  });
})().then(mustCall());
