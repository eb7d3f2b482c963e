'use strict';

// Validates a parsed TAP document against the rules of versions 13 and 14.

const {
  ArrayPrototypeFilter,
  ArrayPrototypeFind,
  NumberParseInt,
} = primordials;
const {
  codes: { ERR_TAP_VALIDATION_ERROR },
} = require('internal/errors');
const { TokenKind } = require('internal/test_runner/tap_lexer');

function isKind(kind) {
  return (item) => item.kind === kind;
}

function checkVersion(items) {
  const version = ArrayPrototypeFind(items, isKind(TokenKind.TAP_VERSION));
  if (version === undefined) {
    throw new ERR_TAP_VALIDATION_ERROR('missing TAP version');
  }
  const { version: number } = version.node;
  if (number !== '13' && number !== '14') {
    throw new ERR_TAP_VALIDATION_ERROR('TAP version should be 13 or 14');
  }
}

function checkPlan(items) {
  const plan = ArrayPrototypeFind(items, isKind(TokenKind.TAP_PLAN));
  if (plan === undefined) {
    throw new ERR_TAP_VALIDATION_ERROR('missing TAP plan');
  }
  const { start, end } = plan.node;
  if (start === undefined) {
    throw new ERR_TAP_VALIDATION_ERROR('missing plan start');
  }
  if (end === undefined) {
    throw new ERR_TAP_VALIDATION_ERROR('missing plan end');
  }
  const planStart = NumberParseInt(start, 10);
  const planEnd = NumberParseInt(end, 10);
  if (planEnd !== 0 && planStart > planEnd) {
    throw new ERR_TAP_VALIDATION_ERROR(
      `plan start ${planStart} is greater than plan end ${planEnd}`);
  }
  return { planStart, planEnd };
}

function checkTestPoints(items, planStart, planEnd) {
  const points = ArrayPrototypeFilter(items, isKind(TokenKind.TAP_TEST_POINT));
  const count = points.length;

  if (planEnd === 0) {
    if (count > 0) {
      throw new ERR_TAP_VALIDATION_ERROR(
        `found ${count} Test Point${count > 1 ? 's' : ''} but plan is ${planStart}..0`);
    }
    return;
  }

  if (count === 0) {
    throw new ERR_TAP_VALIDATION_ERROR('missing Test Points');
  }

  const bailedOut = ArrayPrototypeFind(items, isKind(TokenKind.TAP_BAIL_OUT));
  if (bailedOut === undefined && count !== planEnd) {
    throw new ERR_TAP_VALIDATION_ERROR(
      `test Points count ${count} does not match plan count ${planEnd}`);
  }

  for (let i = 0; i < count; i++) {
    const id = NumberParseInt(points[i].node.id, 10);
    if (!(id >= planStart && id <= planEnd)) {
      throw new ERR_TAP_VALIDATION_ERROR(
        `test ${points[i].node.id} is out of plan range ${planStart}..${planEnd}`);
    }
  }
}

// Both versions apply the same rules; the version only names the document.
class TapChecker {
  static TAP13 = '13';
  static TAP14 = '14';

  #specs;

  constructor({ specs } = { __proto__: null }) {
    this.#specs = specs === TapChecker.TAP13 ? TapChecker.TAP13 : TapChecker.TAP14;
  }

  get specs() {
    return this.#specs;
  }

  check(items) {
    checkVersion(items);
    const { planStart, planEnd } = checkPlan(items);
    checkTestPoints(items, planStart, planEnd);
    return true;
  }
}

module.exports = { TapChecker };
