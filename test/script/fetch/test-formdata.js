'use strict';
// FormData, and multipart/form-data written by it and parsed by formData():
// bodies cut at every byte, malformed bodies refused.

const assert = require('assert');
const { mustCall } = require('../common');
const { File } = require('buffer');

// The FormData interface.
{
  const fd = new FormData();
  fd.append('a', '1');
  fd.append('b', new Blob(['x'], { type: 'text/x' }));
  fd.append('a', '2');
  fd.append('c', new File(['y'], 'y.txt', { lastModified: 5 }), 'renamed.txt');
  assert.deepStrictEqual(fd.getAll('a'), ['1', '2']);
  assert.strictEqual(fd.get('b').name, 'blob');
  assert.strictEqual(fd.get('b').type, 'text/x');
  assert.strictEqual(fd.get('c').name, 'renamed.txt');
  assert.strictEqual(fd.get('c').lastModified, 5);
  assert.strictEqual(fd.get('none'), null);
  fd.set('a', '3');
  assert.deepStrictEqual([...fd.keys()], ['a', 'b', 'c']);
  assert.strictEqual(fd.get('a'), '3');
  fd.delete('b');
  assert.strictEqual(fd.has('b'), false);
  fd.append('n', 42);
  assert.strictEqual(fd.get('n'), '42');
  assert.throws(() => fd.append('a', 'not a blob', 'name'), /not of type 'Blob'/);
  assert.throws(() => fd.append('a'), /2 arguments required/);
  assert.throws(() => new FormData({}), TypeError);
}

const enc = (s) => new TextEncoder().encode(s);

// A body cut into pieces at the given offsets, one chunk each.
function chunked(bytes, cuts) {
  const pieces = [];
  let start = 0;
  for (const cut of [...cuts, bytes.length]) {
    pieces.push(bytes.slice(start, cut));
    start = cut;
  }
  return new ReadableStream({
    pull(c) {
      if (pieces.length === 0) c.close();
      else c.enqueue(pieces.shift());
    },
  });
}

function parse(body, boundary = 'B0undary') {
  return new Response(body, {
    headers: { 'content-type': `multipart/form-data; boundary="${boundary}"` },
  }).formData();
}

const fixture = [
  'preamble to skip\r\n',
  '--B0undary\r\n',
  'Content-Disposition: form-data; name="field"\r\n\r\n',
  'line one\r\n--B0undar not yet\r\n',
  '--B0undary  \r\n',
  'Content-Disposition: form-data; name="file"; filename="a \\"q\\".bin"\r\n',
  'Content-Type: application/x-test\r\n\r\n',
  '\r\n\r\nbinary\r-\n\r\n',
  '--B0undary\r\n',
  'content-disposition: form-data; name="empty"\r\n\r\n',
  '\r\n',
  '--B0undary\r\n',
  'Content-Disposition: form-data; name="utf"; filename*=UTF-8\'\'%C3%A9.txt\r\n\r\n',
  'é\r\n',
  '--B0undary--\r\nepilogue',
].join('');

async function checkFixture(formData) {
  assert.deepStrictEqual([...formData.keys()], ['field', 'file', 'empty', 'utf']);
  assert.strictEqual(formData.get('field'), 'line one\r\n--B0undar not yet');
  const file = formData.get('file');
  assert.strictEqual(file.name, 'a "q".bin');
  assert.strictEqual(file.type, 'application/x-test');
  assert.strictEqual(await file.text(), '\r\n\r\nbinary\r-\n');
  assert.strictEqual(formData.get('empty'), '');
  assert.strictEqual(formData.get('utf').name, 'é.txt');
  assert.strictEqual(await formData.get('utf').text(), 'é');
}

(async () => {
  const bytes = enc(fixture);
  await checkFixture(await parse(bytes));
  // Cut once at every byte, and into one-byte chunks.
  for (let cut = 1; cut < bytes.length; cut++)
    await checkFixture(await parse(chunked(bytes, [cut])));
  await checkFixture(await parse(chunked(bytes, [...bytes.keys()].slice(1))));

  // Malformed bodies reject; none waits for more.
  const malformed = [
    ['--B0undary\r\nContent-Disposition: form-data; name="a"\r\n\r\nno end',
     /unexpected end/],
    ['--B0undary\r\nContent-Disposition: form-data; name="a"\r\n', /unexpected end/],
    ['no boundary at all', /unexpected end/],
    ['--B0undaryXX\r\n', /malformed boundary line/],
    ['--B0undary\r\nno colon here\r\n\r\nx\r\n--B0undary--', /malformed part header/],
    [`--B0undary\r\nX-Big: ${'h'.repeat(20000)}\r\n\r\n`, /too large/],
  ];
  for (const [body, message] of malformed)
    await assert.rejects(parse(body), message, body.slice(0, 40));
  // Oversized headers are refused as soon as they pass the limit, even when
  // the body goes on forever.
  let pulls = 0;
  const endless = new ReadableStream({
    pull(c) {
      pulls++;
      c.enqueue(enc(pulls === 1 ? '--B0undary\r\nX: ' : 'h'.repeat(1024)));
    },
  });
  await assert.rejects(parse(endless), /too large/);
  assert(pulls < 40, `${pulls} chunks read`);

  for (const type of ['multipart/form-data', 'multipart/form-data; boundary=']) {
    await assert.rejects(
      new Response('x', { headers: { 'content-type': type } }).formData(),
      /missing or invalid boundary/);
  }
  await assert.rejects(new Response('a=b').formData(), /Content-Type was not one of/);

  // application/x-www-form-urlencoded
  const urlencoded = await new Response('a=1&b=%C3%A9+x&a=2', {
    headers: { 'content-type': 'application/x-www-form-urlencoded' },
  }).formData();
  assert.deepStrictEqual([...urlencoded], [['a', '1'], ['b', 'é x'], ['a', '2']]);

  // What FormData writes, formData() reads back, through a Request too;
  // names and values keep CR LF line breaks, quotes are escaped.
  const fd = new FormData();
  fd.append('plain', 'a\nb\rc');
  fd.append('quo"te\n', 'v');
  fd.append('file', new File([new Uint8Array(70000).fill(7)], 'big"one.bin',
                             { type: 'application/octet-stream' }));
  fd.append('typeless', new Blob(['t']));
  const request = new Request('http://a.test/', { method: 'POST', body: fd });
  const type = request.headers.get('content-type');
  assert.match(type, /^multipart\/form-data; boundary=----formdata-tolva-0\d{11}$/);
  const text = await request.clone().text();
  assert(text.includes('name="quo%22te%0D%0A"'));
  assert(text.includes('filename="big%22one.bin"'));
  assert(text.includes('filename="blob"\r\nContent-Type: application/octet-stream\r\n'));
  const back = await request.formData();
  assert.deepStrictEqual([...back.keys()], ['plain', 'quo%22te%0D%0A', 'file', 'typeless']);
  assert.strictEqual(back.get('plain'), 'a\r\nb\r\nc');
  assert.deepStrictEqual(new Uint8Array(await back.get('file').arrayBuffer()),
                         new Uint8Array(70000).fill(7));
  assert.strictEqual(back.get('file').name, 'big%22one.bin');
})().then(mustCall());
