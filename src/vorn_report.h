// Diagnostic reports: one JSON document describing the process, written to
// a file, to stdout or stderr, or onto a caller's stream.
#ifndef SRC_VORN_REPORT_H_
#define SRC_VORN_REPORT_H_

#include <ostream>
#include <string>

#include "uv.h"
#include "v8.h"

namespace vorn {

class Environment;

// Writes a report to `name` (or the configured or a generated name),
// announces it on stderr and returns the name; "" when no complete report
// could be written.
std::string TriggerVornReport(v8::Isolate* isolate, Environment* env,
                              const char* message, const char* trigger,
                              const std::string& name,
                              v8::Local<v8::Value> error);
std::string TriggerVornReport(v8::Isolate* isolate, const char* message,
                              const char* trigger, const std::string& name,
                              v8::Local<v8::Value> error);
std::string TriggerVornReport(Environment* env, const char* message,
                              const char* trigger, const std::string& name,
                              v8::Local<v8::Value> error);

// Writes an indented report without a file name onto `out`, silently.
void GetVornReport(v8::Isolate* isolate, const char* message,
                   const char* trigger, v8::Local<v8::Value> error,
                   std::ostream& out);
void GetVornReport(Environment* env, const char* message, const char* trigger,
                   v8::Local<v8::Value> error, std::ostream& out);

namespace report {

void WriteVornReport(v8::Isolate* isolate, Environment* env,
                     const char* message, const char* trigger,
                     const std::string& filename, std::ostream& out,
                     v8::Local<v8::Value> error, bool compact);

// uv_walk callback: one "libuv" entry; `arg` is the report's JSONWriter.
void WalkHandle(uv_handle_t* handle, void* arg);

}  // namespace report
}  // namespace vorn

#endif  // SRC_VORN_REPORT_H_
