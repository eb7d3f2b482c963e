'use strict';

// Interfaces over plain (non-terminal) input: line splitting, the end of
// input, iteration, questions, events and option checks.

const assert = require('assert');
const readline = require('readline');
const { PassThrough, Readable } = require('stream');
const { promisify } = require('util');
const { mustCall, mustNotCall, tempTree } = require('../common');

function linesOf(chunks, options = {}) {
  const input = new PassThrough();
  const rl = readline.createInterface({ input, ...options });
  const lines = [];
  rl.on('line', (line) => lines.push(line));
  for (const chunk of chunks) input.write(chunk);
  return { input, rl, lines };
}

// Chunks and the lines they make before the input ends; the partial line
// is emitted at the end.
const splitting = [
  [['a\r', '\nb\n'], ['a', 'b']],
  [['a\r\nb\rc\n'], ['a', 'b', 'c']],
  [['a\n\nb\n'], ['a', '', 'b']],
  [['\r\r'], ['', '']],
  [['ab', 'c', 'd\ne'], ['abcd'], ['e']],
  [['x\r'], ['x']],
  [['no end'], [], ['no end']],
  [[''], []],
  // A character cut between chunks, and bytes that are no UTF-8.
  [[Buffer.from([0xe2, 0x82]), Buffer.from([0xac, 0x0a])], ['€']],
  [[Buffer.from([0x61, 0xff, 0x62, 0x0a])], ['a\ufffdb']],
  [[Buffer.from([0x61, 0x0a, 0xe2, 0x82])], ['a'], ['\ufffd']],
];
for (const [chunks, before, atEnd = []] of splitting) {
  const { input, rl, lines } = linesOf(chunks);
  assert.deepStrictEqual(lines, before, JSON.stringify(chunks));
  rl.on('close', mustCall(() => {
    assert.deepStrictEqual(lines, [...before, ...atEnd], JSON.stringify(chunks));
  }));
  input.end();
}

// crlfDelay: at least 100 ms; a line feed later than that is a new line.
{
  const { rl } = linesOf([]);
  assert.strictEqual(rl.crlfDelay, 100);
  assert.strictEqual(linesOf([], { crlfDelay: 10 }).rl.crlfDelay, 100);
  assert.strictEqual(linesOf([], { crlfDelay: 250 }).rl.crlfDelay, 250);
  assert.strictEqual(linesOf([], { crlfDelay: Infinity }).rl.crlfDelay, Infinity);

  const late = linesOf(['a\r']);
  setTimeout(mustCall(() => {
    late.input.write('\nb\n');
    assert.deepStrictEqual(late.lines, ['a', '', 'b']);
  }), 150);
}

// A line listener that closes the interface gets no more lines.
{
  const input = new PassThrough();
  const rl = readline.createInterface({ input });
  const lines = [];
  rl.on('line', (line) => {
    lines.push(line);
    rl.close();
  });
  input.write('1\n2\n3\n');
  assert.deepStrictEqual(lines, ['1']);
  assert.strictEqual(rl.closed, true);
}

// Events: pause and resume once each, close once, input errors re-emitted.
{
  const input = new PassThrough();
  const rl = readline.createInterface({ input, output: null });
  const events = [];
  for (const name of ['pause', 'resume', 'close'])
    rl.on(name, () => events.push(name));
  rl.pause();
  rl.pause();
  assert.strictEqual(rl.paused, true);
  rl.resume();
  rl.resume();
  const err = new Error('input broke');
  rl.on('error', mustCall((e) => assert.strictEqual(e, err)));
  input.emit('error', err);
  rl.close();
  rl.close();
  assert.deepStrictEqual(events, ['pause', 'resume', 'pause', 'close']);
  assert.strictEqual(rl.terminal, false);
  assert.throws(() => rl.question('again?', mustNotCall()),
                { code: 'ERR_USE_AFTER_CLOSE', message: 'readline was closed' });
}

// write() on a plain interface is input.
{
  const { rl, lines } = linesOf([]);
  rl.write('typed\n');
  assert.deepStrictEqual(lines, ['typed']);
  rl.close();
}

// Prompts and questions: the answer goes to the callback, not to "line".
{
  const input = new PassThrough();
  const output = new PassThrough();
  const rl = readline.createInterface({ input, output, prompt: '$ ' });
  let written = '';
  output.on('data', (d) => { written += d; });
  assert.strictEqual(rl.getPrompt(), '$ ');
  rl.on('line', mustCall((line) => assert.strictEqual(line, 'plain')));
  rl.question('name? ', mustCall((answer) => {
    assert.strictEqual(answer, 'ann');
    assert.strictEqual(rl.getPrompt(), '$ ');
  }));
  // A second question while one is pending only prompts again.
  rl.question('ignored? ', mustNotCall());
  input.write('ann\nplain\n');
  rl.setPrompt('% ');
  rl.prompt();
  setImmediate(mustCall(() => {
    assert.strictEqual(written, 'name? name? % ');
    rl.close();
  }));
}

// Questions with abort signals: aborted before (nothing happens) and while
// pending (the callback is dropped and the prompt restored).
{
  const { rl, lines } = linesOf([]);
  rl.question('q1? ', { signal: AbortSignal.abort() }, mustNotCall());
  const ac = new AbortController();
  rl.question('q2? ', { signal: ac.signal }, mustNotCall());
  ac.abort();
  assert.strictEqual(rl.getPrompt(), '> ');
  rl.write('after\n');
  assert.deepStrictEqual(lines, ['after']);
  assert.throws(() => rl.question('x', { signal: {} }, mustNotCall()),
                { code: 'ERR_INVALID_ARG_TYPE' });
  rl.close();
}

// The promisified question, and readline/promises.
(async () => {
  const { rl } = linesOf([]);
  const question = promisify(rl.question).bind(rl);
  const answer = question('? ');
  rl.write('yes\n');
  assert.strictEqual(await answer, 'yes');

  const reason = new Error('stop');
  const ac = new AbortController();
  const pending = question('? ', { signal: ac.signal });
  ac.abort(reason);
  await assert.rejects(pending, { name: 'AbortError', cause: reason });
  await assert.rejects(question('? ', { signal: AbortSignal.abort(reason) }),
                       { name: 'AbortError', cause: reason });
  rl.close();

  const rlp = require('readline/promises').createInterface({
    input: new PassThrough(),
  });
  assert(rlp instanceof readline.promises.Interface);
  const p = rlp.question('? ');
  rlp.write('ok\n');
  assert.strictEqual(await p, 'ok');
  const ac2 = new AbortController();
  const p2 = rlp.question('? ', { signal: ac2.signal });
  ac2.abort(reason);
  await assert.rejects(p2, { name: 'AbortError', cause: reason });
  rlp.close();
  await assert.rejects(rlp.question('? '), { code: 'ERR_USE_AFTER_CLOSE' });
})().then(mustCall());

// Async iteration: every line, the last without a line end, and an early
// break closes the interface.
(async () => {
  const rl = readline.createInterface({
    input: Readable.from(['one\ntwo', '\nthree']),
  });
  const got = [];
  for await (const line of rl) got.push(line);
  assert.deepStrictEqual(got, ['one', 'two', 'three']);

  const many = Array.from({ length: 1000 }, (_, i) => `line ${i}`);
  const rl2 = readline.createInterface({
    input: Readable.from([many.join('\n')]),
  });
  let count = 0;
  for await (const line of rl2) {
    assert.strictEqual(line, many[count]);
    if (++count === 10) break;
  }
  assert.strictEqual(rl2.closed, true);

  // Iterating after the close ends at once.
  const closed = readline.createInterface({ input: Readable.from(['x\n']) });
  await new Promise((resolve) => closed.on('close', resolve));
  for await (const line of closed) assert.fail(line);

  // An input error ends the iteration with that error.
  const input = new PassThrough();
  const rl3 = readline.createInterface({ input });
  rl3.on('error', () => {});
  setImmediate(() => input.destroy(new Error('gone')));
  await assert.rejects(async () => {
    for await (const line of rl3) assert.fail(line);
  }, /gone/);
})().then(mustCall());

// Iterators taken by hand: steps asked for before their lines come are
// answered in order, a consumer that falls behind pauses the interface
// until it catches up, an input error drops the lines not yet taken and
// fails one step, and return() or throw() close the interface.
(async () => {
  const input = new PassThrough();
  const rl = readline.createInterface({ input });
  const it = rl[Symbol.asyncIterator]();
  const early = [it.next(), it.next(), it.next()];
  input.write('a\nb\n');
  input.end('c\n');
  assert.deepStrictEqual((await Promise.all(early)).map((r) => r.value), ['a', 'b', 'c']);
  assert.deepStrictEqual(await it.next(), { value: undefined, done: true });
  assert.deepStrictEqual(await it.next(), { value: undefined, done: true });

  const slow = new PassThrough();
  const rl2 = readline.createInterface({ input: slow });
  const it2 = rl2[Symbol.asyncIterator]();
  const events = [];
  rl2.on('pause', () => events.push('pause'));
  rl2.on('resume', () => events.push('resume'));
  const lines = Array.from({ length: 100 }, (_, i) => `${i}`);
  slow.write(lines.join('\n') + '\n');
  await new Promise(setImmediate);
  assert.strictEqual(rl2.paused, true);
  for (const line of lines) assert.strictEqual((await it2.next()).value, line);
  assert.deepStrictEqual(events, ['pause', 'resume']);
  assert.deepStrictEqual(await it2.return(), { value: undefined, done: true });
  assert.strictEqual(rl2.closed, true);

  const failing = new PassThrough();
  const rl3 = readline.createInterface({ input: failing });
  rl3.on('error', () => {});
  const it3 = rl3[Symbol.asyncIterator]();
  failing.write('kept\ndropped\n');
  assert.strictEqual((await it3.next()).value, 'kept');
  failing.destroy(new Error('gone'));
  await new Promise(setImmediate);
  await assert.rejects(it3.next(), /gone/);
  assert.deepStrictEqual(await it3.next(), { value: undefined, done: true });
  assert.strictEqual(rl3.closed, true);

  const rl4 = readline.createInterface({ input: new PassThrough() });
  await assert.rejects(rl4[Symbol.asyncIterator]().throw(new Error('stop')), /stop/);
  assert.strictEqual(rl4.closed, true);
})().then(mustCall());

// FileHandle.readLines reads a file line by line.
(async () => {
  const { write } = tempTree('vorn-readline-');
  const file = write('lines.txt', 'alpha\r\nbeta\n\ngamma');
  const fh = await require('fs/promises').open(file);
  const got = [];
  for await (const line of fh.readLines()) got.push(line);
  assert.deepStrictEqual(got, ['alpha', 'beta', '', 'gamma']);
})().then(mustCall());

// An abort signal in the options closes the interface.
{
  const ac = new AbortController();
  const { rl } = linesOf([], { signal: ac.signal });
  rl.on('close', mustCall());
  ac.abort();
  const { rl: early } = linesOf([], { signal: AbortSignal.abort() });
  early.on('close', mustCall());
}

// Option checks.
{
  const input = new PassThrough();
  const bad = [
    [{ history: 'x' }, { code: 'ERR_INVALID_ARG_TYPE' }],
    [{ historySize: -1 }, { code: 'ERR_INVALID_ARG_VALUE', name: 'RangeError' }],
    [{ historySize: NaN }, { code: 'ERR_INVALID_ARG_VALUE', name: 'RangeError' }],
    [{ historySize: '5' }, { code: 'ERR_INVALID_ARG_VALUE', name: 'RangeError' }],
    [{ escapeCodeTimeout: Infinity },
     { code: 'ERR_INVALID_ARG_VALUE', message: /input\.escapeCodeTimeout/ }],
    [{ escapeCodeTimeout: 'soon' }, { code: 'ERR_INVALID_ARG_VALUE' }],
    [{ completer: 'no' }, { code: 'ERR_INVALID_ARG_VALUE' }],
    [{ tabSize: 0 }, { code: 'ERR_OUT_OF_RANGE' }],
    [{ tabSize: 1.5 }, { code: 'ERR_OUT_OF_RANGE' }],
    [{ tabSize: '4' }, { code: 'ERR_INVALID_ARG_TYPE' }],
    [{ signal: 'abort' }, { code: 'ERR_INVALID_ARG_TYPE' }],
  ];
  for (const [options, error] of bad) {
    assert.throws(() => readline.createInterface({ input, ...options }), error,
                  JSON.stringify(options));
  }
  assert.throws(() => new readline.Interface(input, null, 'no'),
                { code: 'ERR_INVALID_ARG_VALUE' });
  for (const notStream of [undefined, null, 'stdin', { input: {} }]) {
    assert.throws(() => readline.createInterface(notStream),
                  { code: 'ERR_INVALID_ARG_TYPE' });
  }

  // Defaults, and the positional and function-call forms.
  const rl = readline.Interface(input, null);
  assert(rl instanceof readline.Interface);
  assert.strictEqual(rl.historySize, 30);
  assert.strictEqual(rl.tabSize, 8);
  assert.strictEqual(rl.escapeCodeTimeout, 500);
  assert.strictEqual(rl.isCompletionEnabled, true);
  assert.strictEqual(rl.columns, Infinity);
  assert.deepStrictEqual(rl.history, []);
  rl.close();
  const tty = readline.createInterface({ input, output: { isTTY: false, on() {} } });
  assert.strictEqual(tty.terminal, false);
  tty.close();
}
