// Runs a piece of a test in a forked child process, for what only a fresh
// process or a normal process exit can show (process-wide state, exit hooks).
// The child ends through exit() with the function's result, so exit handlers
// run as they do when an application ends.
#ifndef VANTREL_TEST_SUPPORT_CHILD_PROCESS_H_
#define VANTREL_TEST_SUPPORT_CHILD_PROCESS_H_

#include <functional>

namespace vantrel_test {

// The child's exit status, or -1 when it did not end normally.
int RunInChild(const std::function<int()>& body);

}  // namespace vantrel_test

#endif  // VANTREL_TEST_SUPPORT_CHILD_PROCESS_H_
