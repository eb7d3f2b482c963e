// libFuzzer target over the protocol's JSON parsers. The first byte picks
// 8-bit or 16-bit input. A value that parses must write JSON that parses
// back, and from then on to the same text (raw bytes that are not UTF-8
// are replaced on the first writing, which may merge two keys); an object the streaming parser converts to CBOR
// must read back as a value tree and convert back to JSON.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "fuzz_platform.h"
#include "inspector/protocol/values.h"

using namespace vorn::inspector::protocol;  // NOLINT(build/namespaces)

namespace {

void CheckValue(std::unique_ptr<Value> value) {
  if (!value) return;
  auto reparse = [](const std::string& text) {
    return parseJSONCharacters(reinterpret_cast<const uint8_t*>(text.data()), text.size());
  };
  std::unique_ptr<Value> again = reparse(value->toJSONString());
  if (!again) FuzzFail("JSON text does not parse back");
  std::string text = again->toJSONString();
  std::unique_ptr<Value> third = reparse(text);
  if (!third || third->toJSONString() != text) FuzzFail("JSON text is not stable");
  std::vector<uint8_t> bytes = value->serializeToBinary();
  if (value->type() == Value::TypeObject &&
      !Value::parseBinary(bytes.data(), bytes.size()))
    FuzzFail("CBOR of an object does not parse back");
}

template <typename Char>
void CheckConversion(span<Char> input) {
  FuzzPlatform platform;
  std::vector<uint8_t> cbor;
  Status status = json::ConvertJSONToCBOR(platform, input, &cbor);
  if (!status.ok()) {
    if (!cbor.empty()) FuzzFail("failed conversion left output");
    return;
  }
  if (cbor.size() < 7 || !cbor::IsCBORMessage(SpanFrom(cbor)) || cbor[6] != 0xbf) return;
  if (!Value::parseBinary(cbor.data(), cbor.size())) FuzzFail("converted CBOR does not parse");
  std::string json;
  if (!json::ConvertCBORToJSON(platform, SpanFrom(cbor), &json).ok())
    FuzzFail("converted CBOR does not convert back");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  bool wide = data[0] & 1;
  ++data;
  --size;
  if (wide) {
    std::vector<uint16_t> units(size / 2);
    for (size_t i = 0; i < units.size(); ++i)
      units[i] = static_cast<uint16_t>(data[2 * i] | (data[2 * i + 1] << 8));
    CheckValue(parseJSONCharacters(units.data(), units.size()));
    CheckConversion(span<uint16_t>(units.data(), units.size()));
  } else {
    CheckValue(parseJSONCharacters(data, size));
    CheckConversion(span<uint8_t>(data, size));
  }
  return 0;
}
