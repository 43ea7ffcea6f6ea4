// Prints a parameterized test's case by its name field, so that test output
// and ctest's test names show "Zstd" rather than the case's raw bytes. A
// test file brings it in with `using vantrel_test::operator<<;` in the
// namespace of its case type, where the test framework looks for it.
#ifndef VANTREL_TEST_SUPPORT_CASE_NAME_H_
#define VANTREL_TEST_SUPPORT_CASE_NAME_H_

#include <ostream>
#include <type_traits>

namespace vantrel_test {

template <class Case, class = std::enable_if_t<std::is_class_v<Case>>,
          class = decltype(std::declval<std::ostream&>() << std::declval<const Case&>().name)>
std::ostream& operator<<(std::ostream& out, const Case& c) {
  return out << c.name;
}

}  // namespace vantrel_test

#endif  // VANTREL_TEST_SUPPORT_CASE_NAME_H_
