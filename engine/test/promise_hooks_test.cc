// Context promise hooks as the runtime's async hooks observe them: event
// order for common promise shapes, and a store that must flow through
// await and then() the way an async-local storage uses it.
#include <string>
#include <vector>

#include "engine_test.h"

namespace {

class PromiseHooksTest : public engine_test::EngineTest {
 protected:
  v8::Local<v8::Function> Fn(const char* source) {
    return Run(source).As<v8::Function>();
  }
  // Sets the context's hooks to the four functions of the array `source`
  // evaluates to.
  void SetHooks(const char* source) {
    v8::Local<v8::Object> hooks = Run(source).As<v8::Object>();
    v8::Local<v8::Function> fns[4];
    for (uint32_t i = 0; i < 4; ++i) {
      fns[i] = hooks->Get(context(), i).ToLocalChecked().As<v8::Function>();
    }
    context()->SetPromiseHooks(fns[0], fns[1], fns[2], fns[3]);
  }
  std::string Drain(const char* expression) {
    isolate()->PerformMicrotaskCheckpoint();
    return Str(Run(expression));
  }
};

TEST_F(PromiseHooksTest, EventsForPromiseShapes) {
  Run(R"(
    var ids = new WeakMap(), next = 0, log = [];
    function id(p) { if (!ids.has(p)) ids.set(p, ++next); return ids.get(p); }
  )");
  SetHooks(R"([p => log.push('init' + id(p)), p => log.push('before' + id(p)),
               p => log.push('after' + id(p)), p => log.push('resolve' + id(p))])");
  struct Case {
    const char* source;
    const char* events;
  };
  const Case cases[] = {
      {"new Promise(() => {})", "init1"},
      {"Promise.resolve(1)", "init1 resolve1"},
      {"Promise.resolve(1).then(() => {})",
       "init1 resolve1 init2 before2 resolve2 after2"},
      {"Promise.reject(1).catch(() => {})",
       "init1 resolve1 init2 before2 resolve2 after2"},
      // Awaiting a non-promise makes one (2); the async function's own
      // promise (1) brackets its continuation.
      {"(async () => { await null; })()",
       "init1 init2 resolve2 before1 resolve1 after1"},
      {"let r; const p = new Promise(res => r = res); p.then(() => {}); r()",
       "init1 init2 resolve1 before2 resolve2 after2"},
      // Promise.all reacts to its elements without derived promises.
      {"Promise.all([Promise.resolve(1)])",
       "init1 resolve1 init2 before2 resolve2 after2"},
  };
  for (const Case& c : cases) {
    Run("log = []; ids = new WeakMap(); next = 0;");
    Run(c.source);
    EXPECT_EQ(Drain("log.join(' ')"), c.events) << c.source;
  }
  // Cleared hooks see nothing.
  context()->SetPromiseHooks({}, {}, {}, {});
  Run("log = []; Promise.resolve().then(() => {})");
  EXPECT_EQ(Drain("log.length"), "0");
}

// A store copied from the current one when a promise is made and restored
// while its reactions run.
constexpr char kStore[] = R"(
  var current, saved = [], key = Symbol('store');
  function run(store, fn) {
    const previous = current;
    current = store;
    try { return fn(); } finally { current = previous; }
  }
  [p => { p[key] = current; },
   p => { saved.push(current); current = p[key]; },
   p => { current = saved.pop(); },
   p => {}]
)";

TEST_F(PromiseHooksTest, StoreFlowsThroughAwaitAndThen) {
  SetHooks(kStore);
  Run(R"(
    var seen = [];
    let open;
    const gate = new Promise(resolve => { open = resolve; });
    run('A', async () => {
      await 1;
      seen.push('A1:' + current);
      await Promise.resolve();
      seen.push('A2:' + current);
    });
    run('B', () => Promise.resolve()
        .then(() => seen.push('B1:' + current))
        .then(() => seen.push('B2:' + current)));
    run('C', async () => { await gate; seen.push('C:' + current); });
    run('D', () => gate.then(() => seen.push('D:' + current)));
    run('F', async () => {
      await Promise.all([gate, Promise.resolve()]);
      seen.push('F:' + current);
    });
    run('G', async () => {
      const inner = await run('H', async () => { await null; return current; });
      seen.push('G:' + current + '/' + inner);
    });
    // Whoever settles the gate must not hand its store to those waiting.
    run('E', () => Promise.resolve().then(() => open()));
  )");
  Collect();
  EXPECT_EQ(Drain("seen.sort().join(' ')"),
            "A1:A A2:A B1:B B2:B C:C D:D F:F G:G/H");
  EXPECT_EQ(Str(Run("String(current) + saved.length")), "undefined0");
}

std::vector<std::string>* g_isolate_events = nullptr;

void IsolateHook(v8::PromiseHookType type, v8::Local<v8::Promise>,
                 v8::Local<v8::Value>) {
  static const char* names[] = {"init", "resolve", "before", "after"};
  g_isolate_events->push_back(names[static_cast<int>(type)]);
}

TEST_F(PromiseHooksTest, IsolateHookSeesPromisesWhenMade) {
  std::vector<std::string> events;
  g_isolate_events = &events;
  isolate()->SetPromiseHook(IsolateHook);
  Run("var p = new Promise(() => {}); p.then(() => {})");
  // Both promises are known before any job exists.
  EXPECT_EQ((std::vector<std::string>{"init", "init"}), events);
  events.clear();
  Run("Promise.resolve().then(() => {})");
  isolate()->PerformMicrotaskCheckpoint();
  EXPECT_EQ((std::vector<std::string>{"init", "resolve", "init", "before",
                                      "resolve", "after"}),
            events);
  // An await continuation is bracketed too.
  events.clear();
  Run("(async () => { await null; })()");
  isolate()->PerformMicrotaskCheckpoint();
  EXPECT_EQ((std::vector<std::string>{"init", "init", "resolve", "before",
                                      "resolve", "after"}),
            events);
  isolate()->SetPromiseHook(nullptr);
  events.clear();
  Run("Promise.resolve().then(() => {})");
  isolate()->PerformMicrotaskCheckpoint();
  EXPECT_TRUE(events.empty());
  g_isolate_events = nullptr;
}

TEST_F(PromiseHooksTest, HooksArePerContext) {
  v8::Local<v8::Context> other = v8::Context::New(isolate());
  SetHooks("var count = 0; [p => count++, () => {}, () => {}, () => {}]");
  {
    v8::Context::Scope scope(other);
    v8::Local<v8::Script> script =
        v8::Script::Compile(other, V8Str("Promise.resolve().then(() => {})"))
            .ToLocalChecked();
    script->Run(other).ToLocalChecked();
  }
  EXPECT_EQ(Drain("count"), "0");
  Run("Promise.resolve().then(() => {})");
  EXPECT_EQ(Drain("count"), "2");
}

TEST_F(PromiseHooksTest, ThrowingHookIsReportedNotRethrown) {
  SetHooks("[() => { throw new Error('hook'); }, () => {}, () => {}, () => {}]");
  v8::TryCatch tc(isolate());
  EXPECT_EQ(Drain("var v; Promise.resolve(3).then(x => v = x); 'ran'"), "ran");
  EXPECT_EQ(Drain("v"), "3");
  EXPECT_FALSE(tc.HasCaught());
}

}  // namespace
