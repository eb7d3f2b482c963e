// The compute-bound work of bench/inspector: a recursive function that no
// breakpoint is ever set in, and one that is never called.
function fib(n) {
  return n < 2 ? n : fib(n - 1) + fib(n - 2);
}
function neverCalled() {
  return 'never';
}
fib(32);
