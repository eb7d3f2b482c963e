'use strict';

// What a terminal shows after typing and pasting at the end of a line,
// read back through a small screen model: text that wraps past the right
// margin, wide characters and tabs at the margin, a prompt with colours,
// and edits after a long paste. The screen must equal the line laid out
// row by row, with the cursor after its last character.

const assert = require('assert');
const readline = require('readline');
const { PassThrough, Writable } = require('stream');

// A screen of `columns` with auto-wrap that waits at the margin (the next
// printable character wraps first), as terminals do.
function screen(columns) {
  const rows = [[]];
  let row = 0;
  let col = 0;
  let pending = false;
  const put = (ch, width) => {
    if (pending || col + width > columns) {
      row++;
      col = 0;
      pending = false;
    }
    while (rows.length <= row) rows.push([]);
    rows[row][col] = ch;
    if (width === 2) rows[row][col + 1] = '';
    col += width;
    if (col === columns) {
      col = columns - 1;
      pending = true;
    }
  };
  const feed = (data) => {
    for (let i = 0; i < data.length; i++) {
      const ch = data[i];
      if (ch === '\x1b') {
        const m = /^\x1b\[(\d*)(?:;(\d*))?([A-Za-z])/.exec(data.slice(i));
        const n = m[1] === '' ? 1 : Number(m[1]);
        switch (m[3]) {
          case 'A': row = Math.max(0, row - n); break;
          case 'B': row += n; break;
          case 'C': col = Math.min(columns - 1, col + n); break;
          case 'D': col = Math.max(0, col - n); break;
          case 'G': col = n - 1; break;
          case 'J': rows[row].length = col; rows.length = row + 1; break;
          case 'm': break;
          default: throw new Error(`unexpected sequence ${m[0]}`);
        }
        pending = false;
        i += m[0].length - 1;
      } else if (ch === '\r') {
        col = 0;
        pending = false;
      } else if (ch === '\t') {
        col = Math.min(columns - 1, (Math.floor(col / 8) + 1) * 8);
      } else {
        put(ch, /[\u1100-\u115f\u2e80-\ua4cf\uac00-\ud7a3\uf900-\ufaff\uff00-\uff60]/.test(ch) ? 2 : 1);
      }
    }
  };
  const text = () => {
    const lines = rows.map((r) => Array.from(r, (c) => c ?? ' ').join('').trimEnd());
    while (lines.length > 1 && lines[lines.length - 1] === '') lines.pop();
    return lines;
  };
  return { feed, text, cursor: () => (pending ? { row: row + 1, col: 0 } : { row, col }) };
}

function terminal(columns, prompt) {
  const input = new PassThrough();
  input.isTTY = true;
  input.setRawMode = () => {};
  const view = screen(columns);
  const output = new Writable({
    write(chunk, encoding, cb) { view.feed(String(chunk)); cb(); },
  });
  output.isTTY = true;
  output.columns = columns;
  const rl = readline.createInterface({ input, output, prompt, tabSize: 8 });
  rl.prompt();
  return { rl, view, type: (s) => input.emit('data', Buffer.from(s)) };
}

// The line as it should stand on a clean screen: laid out by the same
// rules, without escapes.
function expected(columns, text) {
  const model = screen(columns);
  model.feed(text.replace(/\x1b\[[0-9;]*m/g, ''));
  return model;
}

const rows = [
  // label, columns, prompt, pieces typed (each one write)
  ['one key at a time past two margins', 10, '> ', [...'abcdefghijklmnopqrstuvwxyz']],
  ['a paste ending at the margin', 10, '> ', ['abcdefgh']],
  ['a paste ending one past the margin', 10, '> ', ['abcdefghi']],
  ['a paste over many rows', 7, '$ ', ['x'.repeat(100)]],
  ['wide characters at the margin', 10, '> ', ['abcdefg古', '古古古古']],
  ['a tab near the margin', 10, '> ', ['abcde', '\t', 'z']],
  ['a coloured prompt', 10, '\x1b[31m> \x1b[0m', ['abcdefghijklmn']],
];
for (const [label, columns, prompt, pieces] of rows) {
  const t = terminal(columns, prompt);
  for (const piece of pieces) t.type(piece);
  const want = expected(columns, prompt + pieces.join(''));
  assert.deepStrictEqual(t.view.text(), want.text(), label);
  assert.deepStrictEqual(t.view.cursor(), want.cursor(), `${label}: cursor`);
  const pos = t.rl.getCursorPos();
  assert.deepStrictEqual({ row: pos.rows, col: pos.cols }, want.cursor(), `${label}: cursor position`);

  // A redraw after the appended text starts from the right row: move left,
  // type, and the screen shows the edited line alone.
  t.type('\x1b[D');
  t.type('!');
  const line = t.rl.line;
  const edited = expected(columns, prompt + line);
  assert.deepStrictEqual(t.view.text(), edited.text(), `${label}: after an edit`);
  t.rl.close();
}
