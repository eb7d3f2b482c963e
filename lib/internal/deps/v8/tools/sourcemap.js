// Reads a source map (version 3) and finds, for a generated position, the
// original source, line and column. Lines and columns are 0-based.

const kBase64 =
  'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/';
const kDigit = new Map([...kBase64].map((c, i) => [c, i]));

// Decodes one segment's base64 VLQ numbers.
function decodeSegment(text) {
  const values = [];
  let value = 0;
  let shift = 0;
  for (const c of text) {
    const digit = kDigit.get(c);
    if (digit === undefined) throw new Error(`bad mapping character: ${c}`);
    value += (digit & 31) << shift;
    if (digit & 32) {
      shift += 5;
      if (shift > 30) throw new Error('mapping number too long');
    } else {
      values.push(value & 1 ? -(value >>> 1) : value >>> 1);
      value = 0;
      shift = 0;
    }
  }
  if (shift !== 0) throw new Error('mapping number cut short');
  return values;
}

export class SourceMap {
  constructor(payload) {
    if (payload === null || typeof payload !== 'object' ||
        typeof payload.mappings !== 'string' ||
        !Array.isArray(payload.sources)) {
      throw new Error('not a source map: it needs "sources" and "mappings"');
    }
    this.sources_ = payload.sources.map(
      (s) => (payload.sourceRoot ? payload.sourceRoot + s : s));
    // [generated line, generated column, source, line, column], sorted.
    this.mappings_ = [];
    this.parseMappings_(payload.mappings);
  }

  static fromText(text) {
    return new SourceMap(JSON.parse(text));
  }

  parseMappings_(mappings) {
    let source = 0;
    let line = 0;
    let column = 0;
    let genLine = 0;
    for (const lineText of mappings.split(';')) {
      let genColumn = 0;
      if (lineText !== '') {
        for (const segment of lineText.split(',')) {
          if (segment === '') continue;
          const v = decodeSegment(segment);
          genColumn += v[0];
          if (v.length >= 4) {
            source += v[1];
            line += v[2];
            column += v[3];
            this.mappings_.push([genLine, genColumn, this.sources_[source],
                                 line, column]);
          }
        }
      }
      genLine++;
    }
    this.mappings_.sort((a, b) => a[0] - b[0] || a[1] - b[1]);
  }

  // The mapping at or before (line, column) on the same line, or undefined.
  findEntry(line, column) {
    let lo = 0;
    let hi = this.mappings_.length;
    while (lo < hi) {
      const mid = (lo + hi) >>> 1;
      const m = this.mappings_[mid];
      if (m[0] < line || (m[0] === line && m[1] <= column)) lo = mid + 1;
      else hi = mid;
    }
    const found = this.mappings_[lo - 1];
    return found !== undefined && found[0] === line ? found : undefined;
  }
}
