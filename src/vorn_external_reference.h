// The list of native callback addresses that a startup snapshot refers to by
// index: every binding contributes its callbacks in a fixed order, so the
// snapshot writer and reader of one build agree on it.
#ifndef SRC_VORN_EXTERNAL_REFERENCE_H_
#define SRC_VORN_EXTERNAL_REFERENCE_H_

#include <cstdint>
#include <vector>

namespace vorn {

class ExternalReferenceRegistry {
 public:
  ExternalReferenceRegistry();
  ExternalReferenceRegistry(const ExternalReferenceRegistry&) = delete;
  ExternalReferenceRegistry& operator=(const ExternalReferenceRegistry&) = delete;

  // Any native function: callbacks, accessors, template constructors.
  template <typename Fn>
  void Register(Fn* address) {
    external_references_.push_back(reinterpret_cast<intptr_t>(address));
  }

  // The zero-terminated list; the first call appends the terminator.
  const std::vector<intptr_t>& external_references();

 private:
  bool is_finalized_ = false;
  std::vector<intptr_t> external_references_;
};

}  // namespace vorn

#endif  // SRC_VORN_EXTERNAL_REFERENCE_H_
