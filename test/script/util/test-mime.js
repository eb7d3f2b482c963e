'use strict';

// util.MIMEType and util.MIMEParams: parsing and serializing after the MIME
// Sniffing rules, the setters' checks and the iteration of parameters.

const assert = require('assert');
const { MIMEType, MIMEParams, inspect } = require('util');

// [input, serialization, essence]
const valid = [
  ['text/html', 'text/html', 'text/html'],
  [' \tText/HTML\r\n', 'text/html', 'text/html'],
  ['text/html;charset=UTF-8', 'text/html;charset=UTF-8', 'text/html'],
  ['text/html ; CHARSET=utf-8 ; a=b', 'text/html;charset=utf-8;a=b',
   'text/html'],
  // The first of a name wins; empty and invalid parameters drop out.
  ['a/b;x=1;X=2', 'a/b;x=1', 'a/b'],
  ['a/b;x=;y;z=1', 'a/b;z=1', 'a/b'],
  ['a/b;=1;x y=2;ok=3', 'a/b;ok=3', 'a/b'],
  ['a/b;x=\u0100;y=\u00e9', 'a/b;y="\u00e9"', 'a/b'],
  // Quoted values: escapes taken out, the rest up to ';' ignored.
  ['a/b;x="q\\"z\\\\";y=1', 'a/b;x="q\\"z\\\\";y=1', 'a/b'],
  ['a/b;x="a;b" junk;y=2', 'a/b;x="a;b";y=2', 'a/b'],
  ['a/b;x="unterminated', 'a/b;x=unterminated', 'a/b'],
  ['a/b;x="ends\\', 'a/b;x="ends\\\\"', 'a/b'],
  ['a/b;x=""', 'a/b;x=""', 'a/b'],
  ['a/b;x=trailing   ', 'a/b;x=trailing', 'a/b'],
  ['a/b;x=in side', 'a/b;x="in side"', 'a/b'],
  ['a/b;;;', 'a/b', 'a/b'],
  ["!#$%&'*+-.^_`|~09az/b", "!#$%&'*+-.^_`|~09az/b", "!#$%&'*+-.^_`|~09az/b"],
];
for (const [input, serialized, essence] of valid) {
  const mime = new MIMEType(input);
  assert.strictEqual(String(mime), serialized, JSON.stringify(input));
  assert.strictEqual(mime.essence, essence);
  assert.strictEqual(JSON.stringify(mime), JSON.stringify(serialized));
  // A serialization parses back to itself.
  assert.strictEqual(String(new MIMEType(serialized)), serialized);
}

// [input, production, index in the message or -1]
const invalid = [
  ['', 'type', -1],
  ['text', 'type', -1],
  ['/html', 'type', -1],
  ['te xt/html', 'type', 2],
  ['t\u00e9xt/html', 'type', 1],
  ['text/', 'subtype', -1],
  ['text/;a=b', 'subtype', -1],
  ['text/ht ml', 'subtype', 7],
  ['text/html@', 'subtype', 9],
];
for (const [input, production, index] of invalid) {
  assert.throws(() => new MIMEType(input), {
    name: 'TypeError',
    code: 'ERR_INVALID_MIME_SYNTAX',
    message: `The MIME syntax for a ${production} in "${input.trim()}" is ` +
             `invalid${index === -1 ? '' : ` at ${index}`}`,
  }, input);
}

// Setters.
{
  const mime = new MIMEType('text/plain;a=1');
  mime.type = 'Application';
  mime.subtype = 'JSON';
  assert.strictEqual(String(mime), 'application/json;a=1');
  for (const [name, value] of [['type', ''], ['type', 'a/b'],
                               ['subtype', 'x y'], ['subtype', '']]) {
    assert.throws(() => { mime[name] = value; },
                  { code: 'ERR_INVALID_MIME_SYNTAX' }, `${name}=${value}`);
  }
  assert.strictEqual(mime.essence, 'application/json');
}

// Parameters.
{
  const params = new MIMEType('a/b;x=1;y=2').params;
  assert.ok(params instanceof MIMEParams);
  assert.strictEqual(params.get('X'), '1');
  assert.strictEqual(params.get('none'), null);
  assert.strictEqual(params.has('y'), true);
  params.set('Z', 'with space');
  params.set('x', '3');
  params.delete('y');
  assert.strictEqual(params.has('y'), false);
  assert.deepStrictEqual([...params], [['x', '3'], ['z', 'with space']]);
  assert.deepStrictEqual([...params.keys()], ['x', 'z']);
  assert.deepStrictEqual([...params.values()], ['3', 'with space']);
  assert.deepStrictEqual([...params.entries()], [...params]);
  assert.strictEqual(params.toString(), 'x=3;z="with space"');
  assert.throws(() => params.set('a b', 'v'), {
    code: 'ERR_INVALID_MIME_SYNTAX',
    message: 'The MIME syntax for a parameter name in "a b" is invalid at 1',
  });
  assert.throws(() => params.set('', 'v'), { code: 'ERR_INVALID_MIME_SYNTAX' });
  assert.throws(() => params.set('a', 'x\ny'), {
    message: 'The MIME syntax for a parameter value in "x\ny" is invalid at 1',
  });
  assert.strictEqual(new MIMEParams().toString(), '');
  assert.strictEqual(inspect(params),
                     "MIMEParams { 'x' => '3', 'z' => 'with space' }");
  assert.strictEqual(inspect(new MIMEType('a/b;c=d')), "MIMEType 'a/b;c=d'");
}

// Receivers.
for (const [proto, name, cls] of [
  [MIMEType.prototype, 'essence', 'MIMEType'],
  [MIMEType.prototype, 'toString', 'MIMEType'],
  [MIMEParams.prototype, 'get', 'MIMEParams'],
  [MIMEParams.prototype, 'toString', 'MIMEParams'],
]) {
  const desc = Object.getOwnPropertyDescriptor(proto, name);
  const fn = desc.get ?? desc.value;
  for (const receiver of [null, {}, new (cls === 'MIMEType' ? MIMEParams :
    class {})()]) {
    assert.throws(() => fn.call(receiver), {
      code: 'ERR_INVALID_THIS',
      message: `Value of "this" must be of type ${cls}`,
    }, `${cls}.${name}`);
  }
}
