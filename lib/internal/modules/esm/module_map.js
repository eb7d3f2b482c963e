'use strict';

// Module jobs by URL and asserted type.

const { ObjectCreate, SafeMap } = primordials;
const { kImplicitAssertType } = require('internal/modules/esm/assert');
let debug = require('internal/util/debuglog').debuglog('esm', (fn) => {
  debug = fn;
});
const { ERR_INVALID_ARG_TYPE } = require('internal/errors').codes;
const { validateString } = require('internal/validators');

let ModuleJob;
function isModuleJob(job) {
  ModuleJob ??= require('internal/modules/esm/module_job').ModuleJob;
  return job instanceof ModuleJob;
}

// The validator is called only to throw: its wrapper costs a call with
// gathered arguments, and every import looks up and stores jobs.
function checkKey(url, type) {
  if (typeof url !== 'string') validateString(url, 'url');
  if (typeof type !== 'string') validateString(type, 'type');
}

class ModuleMap extends SafeMap {
  constructor(i) { super(i); } // eslint-disable-line no-useless-constructor

  get(url, type = kImplicitAssertType) {
    if (typeof url !== 'string' || typeof type !== 'string')
      checkKey(url, type);
    return super.get(url)?.[type];
  }

  set(url, type = kImplicitAssertType, job) {
    if (typeof url !== 'string' || typeof type !== 'string')
      checkKey(url, type);
    if (typeof job !== 'function' && !isModuleJob(job))
      throw new ERR_INVALID_ARG_TYPE('job', 'ModuleJob', job);
    debug('Storing %s (%s) in ModuleMap', url,
          type === kImplicitAssertType ? 'implicit type' : type);
    let cachedJobsForUrl = super.get(url);
    if (cachedJobsForUrl === undefined) {
      cachedJobsForUrl = ObjectCreate(null);
      super.set(url, cachedJobsForUrl);
    }
    cachedJobsForUrl[type] = job;
    return this;
  }

  has(url, type = kImplicitAssertType) {
    checkKey(url, type);
    const jobs = super.get(url);
    return jobs !== undefined && jobs[type] !== undefined;
  }
}

module.exports = ModuleMap;
