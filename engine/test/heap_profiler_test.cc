// The heap profiler: snapshots in the JSON snapshot format, node kinds and
// names from the engine's cells, the embedder's graph joined to script
// objects, chunked output that the stream can stop, and snapshots that
// outlive their isolate.
#include <string>
#include <thread>
#include <vector>

#include "engine_test.h"

namespace {

using engine_test::EngineTest;


// Collects the serialised text; can refuse the chunk numbered `abort_at`.
class StringStream : public v8::OutputStream {
 public:
  explicit StringStream(int chunk_size = 65536, int abort_at = -1)
      : chunk_size_(chunk_size), abort_at_(abort_at) {}

  int GetChunkSize() override { return chunk_size_; }
  void EndOfStream() override { ended_ = true; }
  WriteResult WriteAsciiChunk(char* data, int size) override {
    largest_ = std::max(largest_, size);
    if (chunks_++ == abort_at_) return kAbort;
    text_.append(data, size);
    return kContinue;
  }

  const std::string& text() const { return text_; }
  bool ended() const { return ended_; }
  int chunks() const { return chunks_; }
  int largest() const { return largest_; }

 private:
  int chunk_size_;
  int abort_at_;
  std::string text_;
  bool ended_ = false;
  int chunks_ = 0;
  int largest_ = 0;
};

// A native object holding a script object, as the runtime's own report
// themselves.
class NativeNode : public v8::EmbedderGraph::Node {
 public:
  const char* Name() override { return "TestHolder"; }
  const char* NamePrefix() override { return "Native /"; }
  size_t SizeInBytes() override { return 4096; }
};

struct GraphData {
  v8::Global<v8::Object> held;
  int calls = 0;
};

void BuildGraph(v8::Isolate* isolate, v8::EmbedderGraph* graph, void* data) {
  auto* graph_data = static_cast<GraphData*>(data);
  graph_data->calls++;
  v8::HandleScope scope(isolate);
  v8::EmbedderGraph::Node* native =
      graph->AddNode(std::make_unique<NativeNode>());
  v8::Local<v8::Value> held = graph_data->held.Get(isolate);
  graph->AddEdge(native, graph->V8Node(held), "held");
}

class HeapProfilerTest : public EngineTest {
 protected:
  std::string CheckInScript(const std::string& json, const char* check);
};

// Parses the serialised snapshot with the engine itself and runs `check`
// (a script body over `nodes` and `edges(node)`); answers its result.
std::string HeapProfilerTest::CheckInScript(const std::string& json,
                                            const char* check) {
  HeapProfilerTest* test = this;
  v8::Local<v8::Context> context = test->context();
  v8::Local<v8::Object> global = context->Global();
  global
      ->Set(context, test->V8Str("snapshotText"),
            v8::String::NewFromUtf8(test->isolate(), json.data(),
                                    v8::NewStringType::kNormal,
                                    static_cast<int>(json.size()))
                .ToLocalChecked())
      .Check();
  std::string source =
      std::string("(function() { const s = JSON.parse(snapshotText);\n") +
      "const m = s.snapshot.meta, nf = m.node_fields.length;\n"
      "const types = m.node_types[0], etypes = m.edge_types[0];\n"
      "const nodes = [];\n"
      "for (let i = 0, e = 0; i < s.nodes.length; i += nf) {\n"
      "  nodes.push({ type: types[s.nodes[i]], name: s.strings[s.nodes[i + 1]],\n"
      "    size: s.nodes[i + 3], first: e, count: s.nodes[i + 4] });\n"
      "  e += s.nodes[i + 4] * 3;\n"
      "}\n"
      "function edges(n) {\n"
      "  const out = [];\n"
      "  for (let e = n.first; e < n.first + n.count * 3; e += 3) {\n"
      "    const type = etypes[s.edges[e]];\n"
      "    out.push({ type, name: type === 'element' || type === 'hidden' ?\n"
      "      s.edges[e + 1] : s.strings[s.edges[e + 1]],\n"
      "      to: nodes[s.edges[e + 2] / nf] });\n"
      "  }\n"
      "  return out;\n"
      "}\n" +
      check + "\n})()";
  return test->Str(test->Run(source.c_str()));
}

TEST_F(HeapProfilerTest, SnapshotNamesObjectsByConstructorAndKind) {
  Run("class SnapshotMarker { constructor() { this.label = 'marked'; } }\n"
      "globalThis.markers = [new SnapshotMarker(), new SnapshotMarker()];\n"
      "globalThis.fn = function namedFunction() {};\n"
      "globalThis.text = 'a string of its own';\n"
      "globalThis.re = /x+/;");
  v8::HeapProfiler* profiler = isolate()->GetHeapProfiler();
  const v8::HeapSnapshot* snapshot = profiler->TakeHeapSnapshot();
  ASSERT_NE(snapshot, nullptr);
  EXPECT_EQ(profiler->GetSnapshotCount(), 1);
  EXPECT_GT(snapshot->GetNodesCount(), 100);
  StringStream stream;
  snapshot->Serialize(&stream);
  EXPECT_TRUE(stream.ended());
  const_cast<v8::HeapSnapshot*>(snapshot)->Delete();
  EXPECT_EQ(profiler->GetSnapshotCount(), 0);

  std::string result = CheckInScript(stream.text(), R"(
    const markers = nodes.filter((n) => n.type === 'object' &&
                                        n.name === 'SnapshotMarker');
    const fn = nodes.filter((n) => n.type === 'closure' &&
                                   n.name === 'namedFunction');
    const str = nodes.filter((n) => n.type === 'string' &&
                                    n.name === 'a string of its own');
    const re = nodes.filter((n) => n.type === 'regexp');
    const label = edges(markers[0]).find((e) => e.name === 'label');
    const root = nodes[0];
    return [markers.length, fn.length > 0, str.length, re.length > 0,
            label && label.type, label && label.to.name,
            root.type, edges(root)[0].to.name].join();
  )");
  EXPECT_EQ(result, "2,true,1,true,property,marked,synthetic,(GC roots)");
}

// References are named where scripts see them: properties by the slot's
// name (also when objects of one shape hold cells in different slots),
// dense elements by index, captured variables as context edges; the
// engine's own cells keep their kinds and sizes.
TEST_F(HeapProfilerTest, ReferencesAreNamedAsScriptsSeeThem) {
  Run("class Pair { constructor(a, b) { this.a = a; this.b = b; } }\n"
      "globalThis.pairs = [new Pair(1, 2), new Pair(1, { inner: 1 }),\n"
      "                    new Pair('pair text', 2)];\n"
      "globalThis.holey = [, { second: 1 }];\n"
      "function outer() { let captured = { held: 1 }; return () => captured; }\n"
      "globalThis.inner = outer();");
  const v8::HeapSnapshot* snapshot =
      isolate()->GetHeapProfiler()->TakeHeapSnapshot();
  ASSERT_NE(snapshot, nullptr);
  StringStream stream;
  snapshot->Serialize(&stream);
  const_cast<v8::HeapSnapshot*>(snapshot)->Delete();

  std::string result = CheckInScript(stream.text(), R"(
    const named = (n, name) => edges(n).find((e) => e.name === name);
    const global = nodes.find((n) => named(n, 'pairs') && named(n, 'holey'));
    const pairs = named(global, 'pairs').to;
    const items = edges(pairs).filter((e) => e.type === 'element');
    const second = items.find((e) => e.name === 1).to;
    const third = items.find((e) => e.name === 2).to;
    const holey = edges(named(global, 'holey').to)
        .filter((e) => e.type === 'element').map((e) => e.name);
    const context = nodes.find((n) => n.name === 'system / Context' &&
                                      named(n, 'captured'));
    const shapes = nodes.filter((n) => n.type === 'object shape');
    return [items.length, named(second, 'b').type,
            named(second, 'b').to.type, named(third, 'a').type,
            named(third, 'a').to.name, holey.join('+'),
            context && named(context, 'captured').type,
            shapes.length > 0 && shapes.every((n) => n.size > 0 &&
                n.name.startsWith('system / js::')),
            nodes.some((n) => n.name === 'system / js::Scope')].join();
  )");
  EXPECT_EQ(result,
            "3,property,object,property,pair text,1,context,true,true");
}

TEST_F(HeapProfilerTest, EmbedderGraphJoinsNativeNodesToScriptObjects) {
  GraphData data;
  data.held.Reset(isolate(), Run("({ heldByNative: 'yes' })").As<v8::Object>());
  v8::HeapProfiler* profiler = isolate()->GetHeapProfiler();
  profiler->AddBuildEmbedderGraphCallback(BuildGraph, &data);
  const v8::HeapSnapshot* snapshot = profiler->TakeHeapSnapshot();
  profiler->RemoveBuildEmbedderGraphCallback(BuildGraph, &data);
  ASSERT_NE(snapshot, nullptr);
  EXPECT_EQ(data.calls, 1);
  StringStream stream;
  snapshot->Serialize(&stream);
  const_cast<v8::HeapSnapshot*>(snapshot)->Delete();

  std::string result = CheckInScript(stream.text(), R"(
    const native = nodes.filter((n) => n.type === 'native');
    const held = edges(native[0]).find((e) => e.name === 'held');
    const fromRoot = edges(nodes[0]).some((e) => e.to === native[0]);
    return [native.length, native[0].name, native[0].size,
            held.type, held.to.type,
            edges(held.to).some((e) => e.name === 'heldByNative'),
            fromRoot].join();
  )");
  EXPECT_EQ(result, "1,Native / TestHolder,4096,internal,object,true,true");

  // Removed: the next snapshot does not ask again.
  const v8::HeapSnapshot* again = profiler->TakeHeapSnapshot();
  const_cast<v8::HeapSnapshot*>(again)->Delete();
  EXPECT_EQ(data.calls, 1);
}

TEST_F(HeapProfilerTest, SerializationKeepsToTheChunkSizeAndStopsOnAbort) {
  Run("globalThis.escaped = 'quote \" backslash \\\\ tab \\t \\u00e9 \\u{1F600}';");
  const v8::HeapSnapshot* snapshot =
      isolate()->GetHeapProfiler()->TakeHeapSnapshot();
  ASSERT_NE(snapshot, nullptr);

  StringStream small(1000);
  snapshot->Serialize(&small);
  EXPECT_TRUE(small.ended());
  EXPECT_EQ(small.largest(), 1000);
  EXPECT_GT(small.chunks(), 10);
  for (char c : small.text()) {
    ASSERT_TRUE(c > 0 && c < 0x7f) << "not ASCII: " << static_cast<int>(c);
  }
  std::string result = CheckInScript(small.text(), R"(
    return nodes.some((n) => n.name === escaped);
  )");
  EXPECT_EQ(result, "true");

  StringStream stopped(1000, 3);
  snapshot->Serialize(&stopped);
  EXPECT_FALSE(stopped.ended());
  EXPECT_EQ(stopped.chunks(), 4);
  const_cast<v8::HeapSnapshot*>(snapshot)->Delete();
}

TEST_F(HeapProfilerTest, SnapshotsOutliveTheirIsolate) {
  const v8::HeapSnapshot* kept = nullptr;
  // One isolate per thread: the other one lives on a thread of its own.
  std::thread([&] {
    engine_test::WithIsolate([&](v8::Isolate* isolate, v8::Local<v8::Context>) {
      kept = isolate->GetHeapProfiler()->TakeHeapSnapshot();
      EXPECT_EQ(isolate->GetHeapProfiler()->GetSnapshotCount(), 1);
    });
  }).join();
  ASSERT_NE(kept, nullptr);
  StringStream stream;
  kept->Serialize(&stream);
  EXPECT_TRUE(stream.ended());
  const_cast<v8::HeapSnapshot*>(kept)->Delete();
}

}  // namespace
