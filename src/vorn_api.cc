// The stable C add-on interface.
#include "env-inl.h"
#include "vorn_dlib.h"
#include "vorn_errors.h"

namespace vorn {
namespace binding {

bool RegisterStableModule(DLib* dlib, v8::Local<v8::Object> exports,
                          v8::Local<v8::Value> module,
                          v8::Local<v8::Context> context, void* init) {
  dlib->Close();
  THROW_ERR_DLOPEN_FAILED(context->GetIsolate(),
                          "Add-ons of the stable C interface cannot be loaded "
                          "yet: that interface is not built yet");
  return false;
}

}  // namespace binding
}  // namespace vorn
