'use strict';

// One module of a graph: its record once the provider finished, the jobs of
// its dependencies, instantiation once for the graph, and evaluation.

const {
  ArrayPrototypeJoin,
  ArrayPrototypePush,
  ArrayPrototypeSome,
  ObjectCreate,
  ObjectSetPrototypeOf,
  Promise,
  PromiseResolve,
  PromisePrototypeThen,
  RegExpPrototypeExec,
  RegExpPrototypeSymbolReplace,
  SafePromiseAllReturnArrayLike,
  SafePromiseAllReturnVoid,
  SafeSet,
  StringPrototypeIncludes,
  StringPrototypeRepeat,
  StringPrototypeSplit,
  StringPrototypeStartsWith,
  ErrorCaptureStackTrace,
  StringPrototypeIndexOf,
  StringPrototypeSlice,
  StringPrototypeTrimEnd,
} = primordials;

const { ModuleWrap } = internalBinding('module_wrap');
const { decorateErrorStack } = require('internal/util');
const { getOptionValue } = require('internal/options');
const { URL, fileURLToPath } = require('internal/url');


let hasPausedEntry = false;

function lazyInspector() {
  try {
    return internalBinding('inspector');
  } catch {
    return undefined;
  }
}

const CJSGlobalLike = [
  'require',
  'module',
  'exports',
  '__filename',
  '__dirname',
];
const isCommonJSGlobalLikeNotDefinedError = (errorMessage) =>
  ArrayPrototypeSome(
    CJSGlobalLike,
    (globalLike) => errorMessage === `${globalLike} is not defined`,
  );

// This engine records no frames for the SyntaxError of a failed link; the
// frames of the instantiating call stand in for them, so that the error
// prints as one with a stack.
function addLinkFrames(error) {
  if (error === null || typeof error !== 'object' ||
      typeof error.stack !== 'string' ||
      StringPrototypeIncludes(error.stack, '\n    at ')) {
    return;
  }
  const here = {};
  ErrorCaptureStackTrace(here, addLinkFrames);
  const frames = StringPrototypeSlice(here.stack,
                                      StringPrototypeIndexOf(here.stack, '\n'));
  error.stack = StringPrototypeTrimEnd(error.stack) + frames;
}

class ModuleJob {
  // `moduleProvider(url, isMain, job)` returns a ModuleWrap or a promise
  // of one.
  constructor(loader, url, importAssertions = ObjectCreate(null),
              moduleProvider, isMain, inspectBrk) {
    this.loader = loader;
    this.importAssertions = importAssertions;
    this.isMain = isMain;
    this.inspectBrk = inspectBrk;
    this.pauseOnEvaluate = false;

    this.module = undefined;
    // The dependency jobs, or a LinkFailure, once the link step finished:
    // a job whose graph is never instantiated leaves no unhandled rejection
    // behind. Graph walks waiting for it are called back.
    this.linkResult = undefined;
    this.linkWaiters = undefined;
    // Set by a provider that links the record in its own reaction (the
    // loader's for module files): graphs hold thousands of jobs, and that
    // spares each a reaction of its own.
    this.linksOnLoad = false;
    // Expose the promise to the ModuleWrap directly for linking below.
    this.modulePromise = moduleProvider(url, isMain, this);
    if (!this.linksOnLoad) {
      PromisePrototypeThen(
        PromiseResolve(this.modulePromise),
        (module) => { this.linkLoaded(module, url); },
        (error) => { this.#linkDone(new LinkFailure(error)); });
    }

    // instantiate() is called later, once for the whole graph.
    this.instantiated = undefined;
    this.evaluated = undefined;
    // Set once an evaluation this job ran or waited for has succeeded.
    this.evaluatedFine = false;
  }

  // The link step of the record the provider made; gives the record back
  // for the provider's promise.
  linkLoaded(module, url) {
    let result;
    try {
      result = this.#link(module, url);
    } catch (error) {
      result = new LinkFailure(error);
    }
    if (result instanceof Promise) {
      // Still behind custom resolve hooks: settles with jobs or a failure.
      PromisePrototypeThen(result, (result) => this.#linkDone(result));
    } else {
      this.#linkDone(result);
    }
    return module;
  }

  // For a provider that links on load: its record could not be made.
  // Rethrows for the provider's promise, which is marked as handled first:
  // the failure is reported through the graph walk.
  loadFailed(error) {
    PromisePrototypeThen(this.modulePromise, undefined, ignoreFailure);
    this.#linkDone(new LinkFailure(error));
    throw error;
  }

  #linkDone(result) {
    this.linkResult = result;
    const waiters = this.linkWaiters;
    if (waiters === undefined) return;
    this.linkWaiters = undefined;
    for (let i = 0; i < waiters.length; i++) waiters[i](this);
  }

  // Calls `waiter(job)` once the link step has finished.
  whenLinked(waiter) {
    if (this.linkWaiters === undefined) {
      this.linkWaiters = [waiter];
    } else {
      ArrayPrototypePush(this.linkWaiters, waiter);
    }
  }

  // The dependency jobs of `module`, or a promise of them while custom
  // resolve hooks still run.
  #link(module, url) {
    this.module = module;
    if (!(module instanceof ModuleWrap)) {
      // A provider of another kind is a loader fault.
      const assert = require('internal/assert');
      assert(false, 'module provider did not return a ModuleWrap');
    }

    const dependencyJobs = [];
    const promises = module.link((specifier, assertions) => {
      const job = this.loader.getModuleJob(specifier, url, assertions);
      dependencyJobs[dependencyJobs.length] = job;
      // A job found at once hands over its record's promise directly; one
      // that links on load has a promise of this realm's own.
      if (job instanceof ModuleJob) {
        return job.linksOnLoad ? job.modulePromise :
          PromiseResolve(job.modulePromise);
      }
      return PromisePrototypeThen(job, (job) => job.modulePromise);
    });

    // Jobs found at once wait for their own records as they link, which
    // the graph walk waits for; only jobs still behind a resolve hook's
    // promise are waited for here.
    for (let i = 0; i < dependencyJobs.length; i++) {
      if (!(dependencyJobs[i] instanceof ModuleJob)) {
        return linkThroughHooks(promises, dependencyJobs);
      }
    }
    return dependencyJobs;
  }

  instantiate() {
    if (this.instantiated === undefined) {
      this.instantiated = this._instantiate();
    }
    return this.instantiated;
  }

  async _instantiate() {
    const jobsInGraph = await linkedGraph(this);

    try {
      if (!hasPausedEntry && this.inspectBrk) {
        hasPausedEntry = true;
        // The pause waits for the evaluation: scheduled now, it would stop
        // in the loader's own code that runs in between.
        this.pauseOnEvaluate = true;
      }
      this.module.instantiate();
    } catch (e) {
      decorateErrorStack(e);
      if (!getOptionValue('--enable-source-maps') &&
          (StringPrototypeIncludes(e.message,
                                   ' does not provide an export named') ||
           StringPrototypeStartsWith(e.message, 'import not found: '))) {
        await this._explainCommonJSNamedExport(e);
      }
      addLinkFrames(e);
      throw e;
    }

    // The whole graph is instantiated now.
    const instantiated = PromiseResolve();
    for (let i = 0; i < jobsInGraph.length; i++) {
      jobsInGraph[i].instantiated = instantiated;
    }
  }

  // A named import of a CommonJS module that the lexer did not see: say so,
  // and how to take the default export instead.
  async _explainCommonJSNamedExport(e) {
    const found = findMissingImport(e);
    if (found === undefined) return;
    const { parentFileUrl, childSpecifier, name, importStatement } = found;
    let format;
    try {
      const { url: childFileURL } = await this.loader.resolve(
        childSpecifier, parentFileUrl,
      );
      ({ format } = await this.loader.load(childFileURL));
    } catch {
      // Load errors are the import's own business.
    }
    if (format !== 'commonjs') return;
    const oneLineNamedImports = RegExpPrototypeExec(/{.*}/, importStatement);
    const destructuringAssignment = oneLineNamedImports &&
      RegExpPrototypeSymbolReplace(/\s+as\s+/g, oneLineNamedImports[0], ': ');
    e.message = `Named export '${name}' not found. The requested module` +
      ` '${childSpecifier}' is a CommonJS module, which may not support` +
      ' all module.exports as named exports.\nCommonJS modules can ' +
      'always be imported via the default export, for example using:' +
      `\n\nimport pkg from '${childSpecifier}';\n${
        destructuringAssignment ?
          `const ${destructuringAssignment} = pkg;\n` : ''}`;
    const newStack = StringPrototypeSplit(e.stack, '\n');
    newStack[3] = `SyntaxError: ${e.message}`;
    e.stack = ArrayPrototypeJoin(newStack, '\n');
  }

  async run() {
    await this.instantiate();
    const timeout = -1;
    const breakOnSigint = false;
    try {
      // Later runs of an evaluated (or still evaluating) module wait for
      // the same evaluation.
      if (this.evaluated === undefined && this.pauseOnEvaluate) {
        this.pauseOnEvaluate = false;
        // Without the inspector in the build there is nothing to pause for.
        const { callAndPauseOnStart } = lazyInspector() ?? {};
        if (typeof callAndPauseOnStart === 'function') {
          this.evaluated = callAndPauseOnStart(this.module.evaluate,
                                               this.module, timeout,
                                               breakOnSigint);
        }
      }
      this.evaluated ??= this.module.evaluate(timeout, breakOnSigint);
      await this.evaluated;
      this.evaluatedFine = true;
    } catch (e) {
      explainESMScopeError(e, this.module.url);
      throw e;
    }
    return { __proto__: null, module: this.module };
  }
}
ObjectSetPrototypeOf(ModuleJob.prototype, null);

// The jobs of a link whose resolutions went through custom hooks, once
// they are all found and their records linked.
async function linkThroughHooks(promises, dependencyJobs) {
  try {
    if (promises !== undefined)
      await SafePromiseAllReturnVoid(promises);
    return await SafePromiseAllReturnArrayLike(dependencyJobs);
  } catch (error) {
    return new LinkFailure(error);
  }
}

// What a job's link step settles with when it failed.
class LinkFailure {
  constructor(error) {
    this.error = error;
  }
}
ObjectSetPrototypeOf(LinkFailure.prototype, null);

// Settles with every job reachable from `root` once they have all linked;
// rejects with the first link failure. Jobs are walked in the order their
// links finished, without a reaction per job: the graph can hold thousands.
function linkedGraph(root) {
  return new Promise((resolve, reject) => {
    const seen = new SafeSet();
    // Jobs whose link finished, in that order; walked up to `next`.
    const linked = [];
    let next = 0;
    let pending = 0;
    let failed = false;
    let walking = false;
    const visit = (job) => {
      if (seen.has(job)) return;
      seen.add(job);
      pending++;
      if (job.linkResult !== undefined) {
        ArrayPrototypePush(linked, job);
      } else {
        job.whenLinked(onLinked);
      }
    };
    const walk = () => {
      walking = true;
      while (next < linked.length) {
        const result = linked[next++].linkResult;
        if (result instanceof LinkFailure) {
          failed = true;
          reject(result.error);
          break;
        }
        for (let i = 0; i < result.length; i++) visit(result[i]);
        if (--pending === 0) resolve(linked);
      }
      walking = false;
    };
    const onLinked = (job) => {
      if (failed) return;
      ArrayPrototypePush(linked, job);
      if (!walking) walk();
    };
    visit(root);
    walk();
  });
}

function ignoreFailure() {}

// The importer, the requested module, the missing name and the import
// statement of an instantiation error about a missing export. The engine
// names the importing module's position; its source line holds the rest.
function findMissingImport(e) {
  let name;
  let childSpecifier;
  const long = RegExpPrototypeExec(
    /module '(.*)' does not provide an export named '(.+)'/, e.message);
  if (long !== null) {
    ({ 1: childSpecifier, 2: name } = long);
  } else {
    const short = RegExpPrototypeExec(/^import not found: (.+)$/, e.message);
    if (short === null) return;
    name = short[1];
  }
  const parentFileUrl = e.fileName;
  if (typeof parentFileUrl !== 'string' ||
      !StringPrototypeStartsWith(parentFileUrl, 'file:')) {
    return;
  }
  let line;
  try {
    const source = require('fs').readFileSync(new URL(parentFileUrl), 'utf8');
    line = StringPrototypeSplit(source, '\n')[e.lineNumber - 1];
  } catch {
    return;
  }
  if (line === undefined) return;
  if (childSpecifier === undefined) {
    const from = RegExpPrototypeExec(/from\s*(['"])(.+?)\1/, line);
    if (from === null) return;
    childSpecifier = from[2];
    // Named as the engine interface words it elsewhere.
    e.message = `The requested module '${childSpecifier}' does not provide ` +
      `an export named '${name}'`;
  }
  // The arrow at the import rather than in the loader.
  const stack = StringPrototypeSplit(`${e.stack}`, '\n');
  if (stack.length >= 4) {
    stack[0] = `${fileURLToPath(parentFileUrl)}:${e.lineNumber}`;
    stack[1] = line;
    stack[2] = `${StringPrototypeRepeat(' ', (e.columnNumber || 1) - 1)}^`;
    stack[3] = `SyntaxError: ${e.message}`;
    e.stack = ArrayPrototypeJoin(stack, '\n');
  }
  return { parentFileUrl, childSpecifier, name, importStatement: line };
}

// A CommonJS name read in an ES module: say where it is not defined.
function explainESMScopeError(e, moduleUrl) {
  if (e?.name !== 'ReferenceError' ||
      !isCommonJSGlobalLikeNotDefinedError(e.message)) {
    return;
  }
  e.message += ' in ES module scope';
  if (StringPrototypeStartsWith(e.message, 'require ')) {
    e.message += ', you can use import instead';
  }
  const packageConfig =
    StringPrototypeStartsWith(moduleUrl, 'file://') &&
      RegExpPrototypeExec(/\.js(\?[^#]*)?(#.*)?$/, moduleUrl) !== null &&
      require('internal/modules/esm/resolve')
        .getPackageScopeConfig(moduleUrl);
  if (packageConfig?.type === 'module') {
    e.message +=
      '\nThis file is being treated as an ES module because it has a ' +
      `'.js' file extension and '${packageConfig.pjsonPath}' contains ` +
      '"type": "module". To treat it as a CommonJS script, rename it ' +
      'to use the \'.cjs\' file extension.';
  }
}

module.exports = { ModuleJob };
