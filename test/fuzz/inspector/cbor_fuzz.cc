// libFuzzer target over the protocol's CBOR readers. A message that reads
// as a value tree must write CBOR that reads back to the same tree; one the
// streaming parser converts to JSON must parse as JSON; adding a member to
// a message either succeeds into a message that still parses or leaves it
// as it was.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "fuzz_platform.h"
#include "inspector/protocol/values.h"

using namespace vorn::inspector::protocol;  // NOLINT(build/namespaces)

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::unique_ptr<Value> value = Value::parseBinary(data, size);
  if (value) {
    std::vector<uint8_t> bytes = value->serializeToBinary();
    std::unique_ptr<Value> again = Value::parseBinary(bytes.data(), bytes.size());
    if (!again || again->toJSONString() != value->toJSONString())
      FuzzFail("CBOR does not read back");
  }

  FuzzPlatform platform;
  std::string json;
  Status status = json::ConvertCBORToJSON(platform, span<uint8_t>(data, size), &json);
  if (status.ok()) {
    if (!parseJSONCharacters(reinterpret_cast<const uint8_t*>(json.data()), json.size()))
      FuzzFail("converted JSON does not parse");
  } else if (!json.empty()) {
    FuzzFail("failed conversion left output");
  }

  std::vector<uint8_t> message(data, data + size);
  status = cbor::AppendString8EntryToCBORMap(SpanFrom("k"), SpanFrom("v"), &message);
  if (!status.ok()) {
    if (message != std::vector<uint8_t>(data, data + size)) FuzzFail("failed append changed input");
  } else if (value && !Value::parseBinary(message.data(), message.size())) {
    FuzzFail("appended message does not parse");
  }
  return 0;
}
