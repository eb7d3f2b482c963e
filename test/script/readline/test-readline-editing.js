'use strict';

// Line editing on a terminal: keys typed and the line, cursor, history,
// kill ring and screen output that result.

const assert = require('assert');
const readline = require('readline');
const { PassThrough, Writable } = require('stream');
const { mustCall } = require('../common');

// A terminal pair: keys typed go through the key decoder as bytes.
function terminal(options = {}) {
  const input = new PassThrough();
  input.isTTY = true;
  input.isRaw = false;
  input.setRawMode = function(mode) { this.isRaw = mode; };
  const output = new Writable({
    write(chunk, encoding, cb) {
      output.data += chunk;
      cb();
    },
  });
  output.data = '';
  output.isTTY = true;
  output.columns = options.columns ?? 80;
  delete options.columns;
  const rl = readline.createInterface({ input, output, ...options });
  const lines = [];
  rl.on('line', (line) => lines.push(line));
  function type(...keys) {
    for (const k of keys) {
      if (typeof k === 'string') input.emit('data', Buffer.from(k));
      else rl.write(null, k);
    }
  }
  return { rl, input, output, lines, type };
}

const E = '\x1b';
const K = {
  LEFT: `${E}[D`, RIGHT: `${E}[C`, UP: `${E}[A`, DOWN: `${E}[B`,
  HOME: `${E}[H`, END: `${E}[F`, DEL: `${E}[3~`, BS: '\x7f', RET: '\r',
  CTRL_A: '\x01', CTRL_B: '\x02', CTRL_D: '\x04', CTRL_E: '\x05',
  CTRL_F: '\x06', CTRL_K: '\x0b', CTRL_N: '\x0e', CTRL_P: '\x10',
  CTRL_U: '\x15', CTRL_W: '\x17', CTRL_Y: '\x19', UNDO: '\x1f', REDO: '\x1e',
  CTRL_LEFT: `${E}[1;5D`, CTRL_RIGHT: `${E}[1;5C`, CTRL_DEL: `${E}[3;5~`,
  META_B: `${E}b`, META_F: `${E}f`, META_D: `${E}d`, META_BS: `${E}\x7f`,
  META_Y: `${E}y`,
  CTRL_BS: { ctrl: true, name: 'backspace' },
  CTRL_SHIFT_BS: { ctrl: true, shift: true, name: 'backspace' },
  CTRL_SHIFT_DEL: { ctrl: true, shift: true, name: 'delete' },
  CTRL_H: { ctrl: true, name: 'h' },
};
const chars = (s) => [...s];

// Keys, then the line and cursor they leave and the lines accepted.
const editing = [
  [chars('abc'), 'abc', 3],
  [[...chars('abc'), K.LEFT, 'X'], 'abXc', 3],
  [[...chars('abc'), K.HOME, 'X'], 'Xabc', 1],
  [[...chars('abc'), K.CTRL_A, K.CTRL_E, 'X'], 'abcX', 4],
  [[...chars('abc'), K.HOME, K.END], 'abc', 3],
  [[...chars('abc'), K.CTRL_B, K.CTRL_B, K.CTRL_F], 'abc', 2],
  [[...chars('abc'), K.RIGHT, K.RIGHT], 'abc', 3],
  [[...chars('abc'), K.BS], 'ab', 2],
  [[...chars('abc'), K.CTRL_H], 'ab', 2],
  [[...chars('abc'), K.HOME, K.DEL], 'bc', 0],
  [[...chars('abc'), K.HOME, K.CTRL_D], 'bc', 0],
  [[...chars('abc'), K.CTRL_D], 'abc', 3],
  // Words.
  [[...chars('foo bar baz'), K.CTRL_W], 'foo bar ', 8],
  [[...chars('foo bar  '), K.CTRL_BS], 'foo ', 4],
  [[...chars('foo bar'), K.CTRL_LEFT], 'foo bar', 4],
  [[...chars('foo bar'), K.META_B, K.META_B], 'foo bar', 0],
  [[...chars('foo bar'), K.HOME, K.CTRL_RIGHT], 'foo bar', 4],
  [[...chars('a.b c'), K.HOME, K.META_F], 'a.b c', 1],
  [[...chars('foo bar'), K.HOME, K.META_D], 'bar', 0],
  [[...chars('foo bar'), K.HOME, K.CTRL_DEL], 'bar', 0],
  [[...chars('foo bar'), K.META_BS], 'foo ', 4],
  // Whole-line deletes.
  [[...chars('hello world'), ...Array(5).fill(K.LEFT), K.CTRL_U], 'world', 0],
  [[...chars('hello world'), ...Array(5).fill(K.LEFT), K.CTRL_K], 'hello ', 6],
  [[...chars('hello world'), K.LEFT, K.CTRL_SHIFT_BS], 'd', 0],
  [[...chars('hello world'), K.HOME, K.RIGHT, K.CTRL_SHIFT_DEL], 'h', 1],
  // The kill ring: yank, yank-pop cycling, and meta-y without a yank.
  [[...chars('abc'), K.CTRL_U, 'x', K.CTRL_Y], 'xabc', 4],
  [[...chars('one'), K.CTRL_U, ...chars('two'), K.CTRL_U, K.CTRL_Y, K.META_Y],
   'one', 3],
  [[...chars('one'), K.CTRL_U, ...chars('two'), K.CTRL_U, K.CTRL_Y, K.META_Y,
    K.META_Y], 'two', 3],
  [[...chars('one'), K.CTRL_U, ...chars('two'), K.CTRL_U, K.CTRL_Y, 'z',
    K.META_Y], 'twoz', 4],
  [[...chars('ab'), K.CTRL_Y], 'ab', 2],
  // Undo and redo.
  [[...chars('ab'), K.UNDO], 'a', 1],
  [[...chars('ab'), K.UNDO, K.UNDO, K.UNDO], '', 0],
  [[...chars('ab'), K.UNDO, K.UNDO, K.REDO], 'a', 1],
  [[...chars('abc'), K.CTRL_U, K.UNDO], 'abc', 3],
  [[...chars('ab'), K.UNDO, 'x', K.REDO], 'ax', 2],
  // Surrogate pairs move and delete as one character.
  [['a', '\u{1F600}', K.LEFT], 'a\u{1F600}', 1],
  [['a', '\u{1F600}', K.BS], 'a', 1],
  [['\u{1F600}', 'b', K.HOME, K.DEL], 'b', 0],
  // Pasted text: a tab is text, line ends accept lines.
  [['ab\tc'], 'ab\tc', 4],
  [['one\ntwo\r\nthr'], 'thr', 3, ['one', 'two']],
  // Return and a following line feed make one line.
  [['x', '\r', '\n'], '', 0, ['x']],
  [['x', '\r\n', 'y', '\n'], '', 0, ['x', 'y']],
  // The escape key alone does nothing.
  [['a', E, E], 'a', 1],
];

for (const [keys, line, cursor, accepted = []] of editing) {
  const t = terminal({ completer: (l) => [[l + 'COMPLETED'], l] });
  t.type(...keys);
  const label = JSON.stringify(keys);
  assert.strictEqual(t.rl.line, line, label);
  assert.strictEqual(t.rl.cursor, cursor, label);
  assert.deepStrictEqual(t.lines, accepted, label);
  t.rl.close();
}

// Raw mode on a terminal, off again when closed; ctrl+d on an empty line
// and ctrl+c without SIGINT listeners close; with listeners ctrl+c and
// ctrl+z are events.
{
  const t = terminal();
  assert.strictEqual(t.rl.terminal, true);
  assert.strictEqual(t.input.isRaw, true);
  t.type(K.CTRL_D);
  assert.strictEqual(t.rl.closed, true);
  assert.strictEqual(t.input.isRaw, false);

  const t2 = terminal();
  t2.type('a', '\x03');
  assert.strictEqual(t2.rl.closed, true);

  const t3 = terminal();
  t3.rl.on('SIGINT', mustCall());
  t3.rl.on('SIGTSTP', mustCall());
  t3.type('\x03', '\x1a');
  assert.strictEqual(t3.rl.closed, false);
  t3.rl.close();
}

// The end of terminal input delivers the line being edited.
{
  const t = terminal();
  t.type('l', 'a', 's', 't');
  t.rl.on('close', mustCall(() => assert.deepStrictEqual(t.lines, ['last'])));
  t.input.end();
}

// History: newest first, consecutive duplicates once, removeHistoryDuplicates,
// historySize limits, nothing for blank lines or a size of 0.
{
  const cases = [
    [{}, ['a', 'b', 'b', '   ', 'a'], ['a', 'b', 'a']],
    [{ removeHistoryDuplicates: true }, ['a', 'b', 'c', 'a'], ['a', 'c', 'b']],
    [{ historySize: 2 }, ['a', 'b', 'c'], ['c', 'b']],
    [{ historySize: 0 }, ['a', 'b'], []],
  ];
  for (const [options, entered, history] of cases) {
    const t = terminal(options);
    const events = [];
    t.rl.on('history', (h) => events.push([...h]));
    for (const line of entered) t.type(line, K.RET);
    assert.deepStrictEqual(t.rl.history, history, JSON.stringify(options));
    assert.deepStrictEqual(t.lines, entered);
    if (options.historySize === 0) assert.deepStrictEqual(events, []);
    else assert.deepStrictEqual(events.at(-1), history);
    t.rl.close();
  }
}

// Browsing the history; up and down match the text left of the cursor.
{
  const browse = [
    ['', [K.UP], 'abc'],
    ['', [K.UP, K.UP, K.UP], 'xyz'],
    ['', [K.UP, K.UP, K.UP, K.UP], ''],
    ['', [K.UP, K.UP, K.DOWN], 'abc'],
    ['', [K.UP, K.DOWN], ''],
    ['ab', [K.UP], 'abc'],
    ['ab', [K.UP, K.UP], 'abd'],
    ['ab', [K.UP, K.UP, K.UP], 'ab'],
    ['ab', [K.UP, K.UP, K.UP, K.DOWN], 'abd'],
    ['x', [K.UP], 'xyz'],
    ['q', [K.UP], 'q'],
    ['', [K.CTRL_P, K.CTRL_P, K.CTRL_N], 'abc'],
    // ctrl+p ignores the prefix.
    ['x', [K.CTRL_P], 'abc'],
  ];
  for (const [typed, keys, line] of browse) {
    const t = terminal({ history: ['abc', 'abd', 'xyz'] });
    t.type(...chars(typed), ...keys);
    const label = JSON.stringify([typed, keys]);
    assert.strictEqual(t.rl.line, line, label);
    assert.strictEqual(t.rl.cursor, line.length, label);
    t.rl.close();
  }
}

const tick = () => new Promise(setImmediate);

// Tab completion: one candidate, a common prefix, a listing on the second
// tab, the callback and promise forms, errors, and nothing to complete.
(async () => {
  const words = ['help', 'hello', 'quit'];
  const complete = (line) => {
    const hits = words.filter((w) => w.startsWith(line));
    return [hits, line];
  };
  const cases = [
    [complete, 'q', 'quit'],
    [complete, 'he', 'hel'],
    [complete, 'x', 'x'],
    [(line, cb) => cb(null, [['callback'], line]), 'ca', 'callback'],
    [async (line) => [['promised'], line], 'pr', 'promised'],
    // A completion that does not extend the text replaces it.
    [(line) => [['Hello'], line], 'he', 'Hello'],
  ];
  for (const [completer, typed, line] of cases) {
    const t = terminal({ completer });
    t.type(...chars(typed), '\t');
    await tick();
    assert.strictEqual(t.rl.line, line, typed);
    assert.strictEqual(t.rl.cursor, line.length, typed);
    t.rl.close();
  }

  // The second tab lists the candidates in columns of the widest + 2.
  const t = terminal({ completer: complete, columns: 14 });
  t.type('h', 'e', '\t');
  await tick();
  t.output.data = '';
  t.type('\t');
  await tick();
  assert.match(t.output.data, /^\r\nhelp {3}hello\r\n\r\n/);
  assert.strictEqual(t.rl.line, 'hel');

  // Errors are written, not thrown.
  const broken = terminal({ completer: () => { throw new Error('boom'); } });
  broken.type('b', '\t');
  await tick();
  assert.match(broken.output.data, /Tab completion error: Error: boom/);
  assert.strictEqual(broken.rl.line, 'b');
  broken.rl.close();
  t.rl.close();

  // Candidates that are no strings are an error too, not a crash.
  const odd = terminal({ completer: (l) => [[1, 2], l] });
  odd.type('\t');
  await tick();
  assert.match(odd.output.data, /Tab completion error: TypeError/);
  assert.strictEqual(odd.rl.line, '');
  odd.rl.close();

  // Closing while the completer runs leaves the interface closed and
  // paused, and the late answer changes nothing.
  let answer;
  const slow = terminal({
    completer: (l) => new Promise((resolve) => { answer = resolve; }),
  });
  slow.type('s', '\t');
  slow.rl.close();
  answer([['slow'], 's']);
  await tick();
  assert.strictEqual(slow.rl.line, 's');
  assert.strictEqual(slow.rl.paused, true);
  assert.strictEqual(slow.input.isPaused(), true);
})().then(mustCall());

// Display positions: wrapping at the width, wide characters, tabs and
// escape sequences in the prompt.
{
  const positions = [
    [{ columns: 10 }, '> ', 'abcdefgh', { rows: 1, cols: 0 }],
    [{ columns: 10 }, '> ', 'abcdefghij', { rows: 1, cols: 2 }],
    [{ columns: 10 }, '> ', '古古古', { rows: 0, cols: 8 }],
    // A wide character never straddles the margin.
    [{ columns: 10 }, '> ', 'abcdefg古', { rows: 1, cols: 2 }],
    [{ tabSize: 4 }, '> ', 'a\tb', { rows: 0, cols: 5 }],
    [{}, '\x1b[31m> \x1b[0m', 'ab', { rows: 0, cols: 4 }],
    [{}, '> ', 'e\u0301', { rows: 0, cols: 3 }],
    [{ columns: 10 }, 'line1\n> ', 'ab', { rows: 1, cols: 4 }],
  ];
  for (const [options, prompt, text, pos] of positions) {
    const t = terminal({ ...options, prompt });
    t.type(text);
    assert.deepStrictEqual(t.rl.getCursorPos(), pos, JSON.stringify([prompt, text]));
    t.rl.close();
  }
}

// What reaches the screen: a redraw goes to column 0, clears below and
// puts the cursor back; ctrl+l clears the screen; an accepted line ends
// with a line break.
{
  const t = terminal();
  t.rl.prompt();
  assert.strictEqual(t.output.data, '\x1b[1G\x1b[0J> \x1b[3G');
  t.output.data = '';
  t.type('a', 'b', K.LEFT, 'X');
  assert.strictEqual(t.output.data,
                     'ab\x1b[1D\x1b[1G\x1b[0J> aXb\x1b[5G');
  t.output.data = '';
  t.type('\x0c');
  assert.strictEqual(t.output.data,
                     '\x1b[1;1H\x1b[0J\x1b[1G\x1b[0J> aXb\x1b[5G');
  t.output.data = '';
  t.type(K.RET);
  assert.strictEqual(t.output.data, '\x1b[1C\r\n');
  // A resize redraws.
  t.output.data = '';
  t.output.emit('resize');
  assert.strictEqual(t.output.data, '\x1b[1G\x1b[0J> \x1b[3G');
  t.rl.close();
  assert.strictEqual(t.output.listenerCount('resize'), 0);
}

// A dumb terminal echoes text and accepts lines, without control sequences.
{
  const term = process.env.TERM;
  process.env.TERM = 'dumb';
  const t = terminal();
  t.rl.prompt();
  t.type('a', 'b', K.LEFT, 'c', K.RET);
  assert.deepStrictEqual(t.lines, ['abc']);
  assert.strictEqual(t.output.data, '> abc\r\n');
  t.type('x', K.CTRL_D);
  assert.strictEqual(t.rl.closed, true);
  process.env.TERM = term;
}
