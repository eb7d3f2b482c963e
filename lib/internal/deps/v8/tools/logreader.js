// Reads a tick log line by line and hands each known record to its
// processor. Records the table does not know are passed over (logs carry
// many kinds a processor has no use for); a known record whose fields do
// not parse is reported with its line number and skipped.

import { CsvParser } from './csvparser.mjs';

// Parser marker: the rest of the fields, as an array of strings.
export const parseVarArgs = 'parse-var-args';

export function parseString(field) { return field; }

export function parseInteger(field) {
  if (!/^-?\d+$/.test(field)) throw new Error(`not an integer: ${field}`);
  return parseInt(field, 10);
}

// Addresses come as 0x-prefixed hexadecimal (decimal is taken too).
export function parseAddress(field) {
  if (/^0x[0-9a-fA-F]+$/.test(field)) return parseInt(field.slice(2), 16);
  if (/^[0-9a-fA-F]+$/.test(field) && /[a-fA-F]/.test(field))
    return parseInt(field, 16);
  if (/^\d+$/.test(field)) return parseInt(field, 10);
  throw new Error(`not an address: ${field}`);
}

const kMaxReportedErrors = 20;

export class LogReader {
  // dispatchTable: record name -> { parsers: [...], processor: function }.
  constructor(dispatchTable) {
    this.dispatchTable_ = dispatchTable;
    this.lineNum_ = 0;
    this.csvParser_ = new CsvParser();
    this.errorCount_ = 0;
  }

  errorCount() { return this.errorCount_; }

  printError(str) {
    this.errorCount_++;
    if (this.errorCount_ <= kMaxReportedErrors) printErr(str);
  }

  // Prints how many bad records went unreported, if any.
  printErrorSummary() {
    if (this.errorCount_ > kMaxReportedErrors) {
      printErr(`${this.errorCount_ - kMaxReportedErrors} more malformed ` +
               'records were skipped');
    }
  }

  processLogChunk(chunk) {
    for (const line of chunk.split('\n')) this.processLogLine(line);
  }

  processLogLine(line) {
    this.lineNum_++;
    if (line.endsWith('\r')) line = line.slice(0, -1);
    if (line.length === 0) return;
    try {
      const fields = this.csvParser_.parseLine(line);
      this.dispatchLogRow_(fields);
    } catch (err) {
      this.printError(`line ${this.lineNum_}: ${err.message}`);
    }
  }

  dispatchLogRow_(fields) {
    const command = fields[0];
    if (!Object.hasOwn(this.dispatchTable_, command)) return;
    const dispatch = this.dispatchTable_[command];
    if (dispatch === null || dispatch.processor === undefined) return;
    const parsers = dispatch.parsers;
    const args = [];
    for (let i = 0; i < parsers.length; i++) {
      const parser = parsers[i];
      if (parser === parseVarArgs) {
        args.push(fields.slice(1 + i));
        break;
      }
      if (1 + i >= fields.length) {
        throw new Error(`${command} needs ${parsers.length} fields, ` +
                        `has ${fields.length - 1}`);
      }
      args.push(parser(fields[1 + i]));
    }
    dispatch.processor.apply(this, args);
  }

  // Turns a tick's pc, top-of-stack function and frame list into addresses.
  // Frames are absolute (0x...) or relative to the previous one (+n, -n);
  // "overflow" marks a stack the sampler cut.
  processStack(pc, func, stack) {
    const fullStack = func ? [pc, func] : [pc];
    let prevFrame = pc;
    for (const frame of stack) {
      const first = frame.charAt(0);
      if (first === '+' || first === '-') {
        const delta = parseInt(frame.slice(1), 16);
        if (Number.isNaN(delta)) throw new Error(`bad frame: ${frame}`);
        prevFrame += first === '+' ? delta : -delta;
        fullStack.push(prevFrame);
      } else if (frame === 'overflow' || frame === '') {
        continue;
      } else {
        prevFrame = parseAddress(frame);
        fullStack.push(prevFrame);
      }
    }
    return fullStack;
  }
}
