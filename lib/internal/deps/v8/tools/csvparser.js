// Splits one line of a tick log into its fields. Fields are separated by
// commas; a field may be quoted ("a,b"), and escapes (\\, \", \xHH, \uHHHH,
// \x2C for a comma) stand for the characters the log writer had to hide.

export class CsvParser {
  // Decodes the escapes of one field.
  unescape(field) {
    if (!field.includes('\\')) return field;
    let out = '';
    for (let i = 0; i < field.length; i++) {
      const c = field[i];
      if (c !== '\\' || i + 1 === field.length) {
        out += c;
        continue;
      }
      const next = field[i + 1];
      if (next === 'x' && /^[0-9a-fA-F]{2}$/.test(field.slice(i + 2, i + 4))) {
        out += String.fromCharCode(parseInt(field.slice(i + 2, i + 4), 16));
        i += 3;
      } else if (next === 'u' &&
                 /^[0-9a-fA-F]{4}$/.test(field.slice(i + 2, i + 6))) {
        out += String.fromCharCode(parseInt(field.slice(i + 2, i + 6), 16));
        i += 5;
      } else if (next === 'n') {
        out += '\n';
        i++;
      } else {
        out += next;
        i++;
      }
    }
    return out;
  }

  parseLine(line) {
    const fields = [];
    let i = 0;
    const n = line.length;
    if (n === 0) return fields;
    while (i <= n) {
      if (line[i] === '"') {
        // Quoted field: runs to the next unescaped quote.
        let j = i + 1;
        while (j < n && line[j] !== '"') j += line[j] === '\\' ? 2 : 1;
        if (j >= n) throw new Error(`unterminated quoted field: ${line}`);
        fields.push(this.unescape(line.slice(i + 1, j)));
        i = j + 1;
        if (i < n && line[i] !== ',')
          throw new Error(`text after a quoted field: ${line}`);
        i++;
      } else {
        let j = line.indexOf(',', i);
        if (j === -1) j = n;
        fields.push(this.unescape(line.slice(i, j)));
        i = j + 1;
      }
    }
    return fields;
  }
}
