'use strict';

// The pre-execution helpers under their former id, for embedders that still
// run this script: it evaluates to the same functions as
// "internal/process/pre_execution". No start-up path of the runtime runs it.
return require('internal/process/pre_execution');
