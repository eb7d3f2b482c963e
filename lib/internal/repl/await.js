'use strict';

// Rewrites REPL input that uses `await` at top level into the body of an
// async arrow function whose declarations outlive the call.

const {
  ArrayPrototypeForEach,
  ArrayPrototypeJoin,
  ArrayPrototypePop,
  ArrayPrototypePush,
  FunctionPrototype,
  ObjectKeys,
  RegExpPrototypeSymbolReplace,
  StringPrototypeEndsWith,
  StringPrototypeIncludes,
  StringPrototypeIndexOf,
  StringPrototypeRepeat,
  StringPrototypeSplit,
  StringPrototypeStartsWith,
  SyntaxError,
} = primordials;

const { Recoverable } = require('internal/repl/utils');

let acorn;
let walk;
function lazyParser() {
  acorn ??= require('internal/deps/acorn/acorn/dist/acorn');
  walk ??= require('internal/deps/acorn/acorn-walk/dist/walk');
}

const kWrapPrefix = '(async () => { ';
const kWrapSuffix = ' })()';
const noop = FunctionPrototype;

function isTopLevelDeclaration(state) {
  return state.ancestors[state.ancestors.length - 2] === state.body;
}

// Collects the names a declaration pattern binds.
function collectBoundNames(node, names) {
  switch (node.type) {
    case 'Identifier':
      ArrayPrototypePush(names, node.name);
      break;
    case 'ObjectPattern':
      ArrayPrototypeForEach(node.properties, (property) => {
        collectBoundNames(property.type === 'RestElement' ?
          property.argument : property.value, names);
      });
      break;
    case 'ArrayPattern':
      ArrayPrototypeForEach(node.elements, (element) => {
        if (element !== null) collectBoundNames(element, names);
      });
      break;
    case 'AssignmentPattern':
      collectBoundNames(node.left, names);
      break;
    case 'RestElement':
      collectBoundNames(node.argument, names);
      break;
  }
}

const visitorsWithoutAncestors = {
  ClassDeclaration(node, state, c) {
    if (isTopLevelDeclaration(state)) {
      // The assignment is an expression statement: the semicolon keeps a
      // statement after it on the same line apart.
      state.prepend(node, `${node.id.name}=`);
      state.append(node, ';');
      ArrayPrototypePush(state.hoistedDeclarationStatements,
                         `let ${node.id.name}; `);
    }
    walk.base.ClassDeclaration(node, state, c);
  },
  ForOfStatement(node, state, c) {
    if (node.await === true) state.containsAwait = true;
    walk.base.ForOfStatement(node, state, c);
  },
  FunctionDeclaration(node, state) {
    // The function lands on the global object, as a script's would.
    state.prepend(node, `this.${node.id.name} = ${node.id.name}; `);
    ArrayPrototypePush(state.hoistedDeclarationStatements,
                       `var ${node.id.name}; `);
  },
  FunctionExpression: noop,
  ArrowFunctionExpression: noop,
  MethodDefinition: noop,
  AwaitExpression(node, state, c) {
    state.containsAwait = true;
    walk.base.AwaitExpression(node, state, c);
  },
  ReturnStatement(node, state, c) {
    state.containsReturn = true;
    walk.base.ReturnStatement(node, state, c);
  },
  VariableDeclaration(node, state, c) {
    const kind = node.kind;
    const parent = state.ancestors[state.ancestors.length - 2];
    const inLoopHead = parent.type === 'ForOfStatement' ||
                       parent.type === 'ForInStatement';
    if (kind === 'var' || isTopLevelDeclaration(state)) {
      const several = node.declarations.length !== 1;
      // The keyword goes; the declarators become assignments.
      state.replace(node.start, node.start + kind.length + (inLoopHead ? 1 : 0),
                    kind === 'var' && inLoopHead ?
                      '' : `void${several ? ' (' : ''}`);
      if (!inLoopHead) {
        ArrayPrototypeForEach(node.declarations, (decl) => {
          state.prepend(decl, '(');
          state.append(decl, decl.init ? ')' : '=undefined)');
        });
        if (several) {
          state.append(node.declarations[node.declarations.length - 1], ')');
        }
      }
      const names = [];
      ArrayPrototypeForEach(node.declarations,
                            (decl) => collectBoundNames(decl.id, names));
      if (names.length > 0) {
        ArrayPrototypePush(state.hoistedDeclarationStatements,
                           `${kind === 'var' ? 'var' : 'let'} ` +
                           `${ArrayPrototypeJoin(names, ', ')}; `);
      }
    }
    walk.base.VariableDeclaration(node, state, c);
  },
};

let visitors;
function getVisitors() {
  if (visitors !== undefined) return visitors;
  visitors = { __proto__: null };
  // Every visitor keeps the list of ancestors of the element it visits.
  ArrayPrototypeForEach(ObjectKeys(walk.base), (nodeType) => {
    const callback = visitorsWithoutAncestors[nodeType] || walk.base[nodeType];
    visitors[nodeType] = (node, state, c) => {
      const isNew = node !== state.ancestors[state.ancestors.length - 1];
      if (isNew) ArrayPrototypePush(state.ancestors, node);
      callback(node, state, c);
      if (isNew) ArrayPrototypePop(state.ancestors);
    };
  });
  return visitors;
}

// The error for a parse failure the engine would not report itself.
function positionedSyntaxError(src, err) {
  const { line, column } = err.loc;
  const inputColumn = line === 1 ? column - kWrapPrefix.length : column;
  const lines = StringPrototypeSplit(src, '\n');
  let message = `\n${lines[line - 1]}\n` +
    `${StringPrototypeRepeat(' ', inputColumn)}^\n\n` +
    RegExpPrototypeSymbolReplace(/ \([^)]+\)/, err.message, '');
  if (StringPrototypeEndsWith(message, 'Unexpected token')) {
    const pos = err.pos - kWrapPrefix.length;
    const ch = pos < src.length ? src[pos] : src[src.length - 1];
    message += ` '${ch}'`;
  }
  return new SyntaxError(message);
}

function processTopLevelAwait(src) {
  lazyParser();
  const wrapped = `${kWrapPrefix}${src}${kWrapSuffix}`;
  // Code units, as the parser's positions count them.
  const wrappedArray = StringPrototypeSplit(wrapped, '');
  let root;
  try {
    root = acorn.parse(wrapped, { ecmaVersion: 'latest' });
  } catch (e) {
    if (StringPrototypeStartsWith(e.message, 'Unterminated '))
      throw new Recoverable(e);
    // Errors before the first await, and those of an "await" that is just a
    // name, are the engine's to report.
    const awaitPos = StringPrototypeIndexOf(src, 'await');
    const errPos = e.pos - kWrapPrefix.length;
    if (awaitPos > errPos) return null;
    if (errPos === awaitPos + 6 &&
        StringPrototypeIncludes(e.message, 'Expecting Unicode escape sequence'))
      return null;
    if (errPos === awaitPos + 7 &&
        StringPrototypeIncludes(e.message, 'Unexpected token'))
      return null;
    throw positionedSyntaxError(src, e);
  }
  const body = root.body[0].expression.callee.body;
  const state = {
    body,
    ancestors: [],
    hoistedDeclarationStatements: [],
    replace(from, to, str) {
      for (let i = from; i < to; i++) wrappedArray[i] = '';
      if (from === to) str += wrappedArray[from];
      wrappedArray[from] = str;
    },
    prepend(node, str) {
      wrappedArray[node.start] = str + wrappedArray[node.start];
    },
    append(node, str) {
      wrappedArray[node.end - 1] += str;
    },
    containsAwait: false,
    containsReturn: false,
  };

  walk.recursive(body, state, getVisitors());

  if (!state.containsAwait || state.containsReturn) return null;

  let last;
  for (let i = body.body.length - 1; i >= 0; i--) {
    if (body.body[i].type !== 'EmptyStatement') {
      last = body.body[i];
      break;
    }
  }
  if (last !== undefined && last.type === 'ExpressionStatement') {
    // The value is returned inside an object, so that a promise it holds is
    // not awaited a second time. Both edits sit inside any parentheses
    // around the expression.
    state.prepend(last.expression, '{ value: (');
    state.prepend(last, 'return ');
    state.append(last.expression, ') }');
  }

  return ArrayPrototypeJoin(state.hoistedDeclarationStatements, '') +
    ArrayPrototypeJoin(wrappedArray, '');
}

module.exports = {
  processTopLevelAwait,
};
