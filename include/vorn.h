#ifndef VORN_H_
#define VORN_H_

#define VORN_EXPORT __attribute__((visibility("default")))

namespace vorn {

// Runs vorn with the given command line; returns the process exit code.
VORN_EXPORT int Start(int argc, char** argv);

}  // namespace vorn

#endif  // VORN_H_
