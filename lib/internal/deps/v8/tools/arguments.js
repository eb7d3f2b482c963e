// Command-line parsing shared by the log processors. A subclass lists its
// options as name -> [result property, fixed value or parser, help text]
// and its defaults; anything not starting with "-" names the log file.

export class BaseArgumentsProcessor {
  constructor(args) {
    this.args_ = args;
    this.result_ = this.getDefaultResults();
    this.argsDispatch_ = this.getArgsDispatch();
    this.error_ = null;
  }

  getDefaultResults() { return {}; }

  getArgsDispatch() { return {}; }

  result() { return this.result_; }

  error() { return this.error_; }

  static PARSE_BOOL(value) {
    if (value === undefined || value === 'true' || value === '1') return true;
    if (value === 'false' || value === '0') return false;
    throw new Error(`not a boolean: ${value}`);
  }

  static PARSE_INT(value) {
    if (!/^-?\d+$/.test(value || ''))
      throw new Error(`not an integer: ${value}`);
    return parseInt(value, 10);
  }

  static PARSE_STRING(value) {
    if (value === undefined || value === '')
      throw new Error('a value is needed');
    return value;
  }

  // Returns false, with error() telling why, on an option it cannot take.
  parse() {
    for (const arg of this.args_) {
      if (arg.length > 1 && arg[0] === '-') {
        const eq = arg.indexOf('=');
        const name = eq === -1 ? arg : arg.slice(0, eq);
        const value = eq === -1 ? undefined : arg.slice(eq + 1);
        if (name === '-h' || name === '--help') {
          this.error_ = null;
          return false;
        }
        const dispatch = this.argsDispatch_[name];
        if (dispatch === undefined || !Object.hasOwn(this.argsDispatch_, name)) {
          this.error_ = `Unknown option: ${name}`;
          return false;
        }
        const [property, valueOrParser] = dispatch;
        if (typeof valueOrParser === 'function') {
          try {
            this.result_[property] = valueOrParser(value);
          } catch (err) {
            this.error_ = `Bad value for ${name}: ${err.message}`;
            return false;
          }
        } else {
          if (value !== undefined) {
            this.error_ = `${name} takes no value`;
            return false;
          }
          this.result_[property] = valueOrParser;
        }
      } else {
        this.result_.logFileName = arg;
      }
    }
    return true;
  }

  usageText() {
    const lines = [
      'Cmdline args: [options] [log-file-name]',
      'Default log file name is "' + this.result_.logFileName + '".',
      '',
      'Options:',
    ];
    const synonyms = new Map();
    for (const [name, [property, value, help]] of
      Object.entries(this.argsDispatch_)) {
      const key = property + '\0' + String(value) + '\0' + help;
      if (!synonyms.has(key)) synonyms.set(key, { names: [], help });
      synonyms.get(key).names.push(name);
    }
    for (const { names, help } of synonyms.values())
      lines.push(`  ${names.join(', ').padEnd(28)} ${help}`);
    return lines.join('\n');
  }

  printUsageAndExit() {
    if (this.error_) printErr(this.error_);
    print(this.usageText());
    quit(2);
  }
}
