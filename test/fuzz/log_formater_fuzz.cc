// Drives log_formater with arbitrary records, bodies and views: any level,
// time, ids and texts (or null ones), any view size and earlier content,
// bodies up to beyond the largest view. The view's memory is exactly its
// maximum length, so a write past it is caught by the address checks.
#include <stdint.h>
#include <string.h>

#include <algorithm>
#include <memory>
#include <string>

#include "comm/ptrbuffer.h"
#include "comm/vantrel_types.h"
#include "log/src/log_formater.h"
#include "test/fuzz/fuzz_check.h"
#include "test/fuzz/fuzz_input.h"

namespace {

constexpr size_t kLargestView = 20000;  // beyond the appender's 16384
constexpr size_t kLongestBody = 70000;  // beyond the 65535 a line may take
constexpr size_t kTextLimit = 1500;     // beyond the 1024-byte header

// A C text or null; texts end at their first NUL like the callers' do.
struct OptionalText {
  bool null;
  std::string text;
  const char* get() const { return null ? nullptr : text.c_str(); }
};

OptionalText ReadText(FuzzInput& in, size_t max_len) {
  bool null = in.Bool();
  return {null, in.Text(max_len)};
}

// The body: a piece of input, repeated to a chosen length so long bodies do
// not need long inputs.
OptionalText ReadBody(FuzzInput& in) {
  bool null = in.Bool();
  size_t length = in.Range(0, kLongestBody);
  std::string piece = in.Text(64);
  std::string body;
  if (!piece.empty()) {
    while (body.size() < length) body += piece;
    body.resize(length);
  }
  return {null, body};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInput in(data, size);

  const bool with_record = in.Bool();
  VantrelLoggerInfo_t info;
  memset(&info, 0, sizeof(info));
  info.level = static_cast<VantrelLogLevel>(in.Integral<int32_t>());
  info.line = in.Integral<int32_t>();
  info.timestamp.tv_sec = in.Integral<int64_t>();
  info.timestamp.tv_usec = in.Integral<int64_t>();
  info.pid = in.Integral<intmax_t>();
  info.tid = in.Integral<intmax_t>();
  info.maintid = in.Bool() ? info.tid : in.Integral<intmax_t>();
  info.force_console = in.Integral<int32_t>();
  OptionalText tag = ReadText(in, kTextLimit);
  OptionalText file = ReadText(in, kTextLimit);
  OptionalText func = ReadText(in, kTextLimit);
  info.tag = tag.get();
  info.filename = file.get();
  info.funcname = func.get();

  const size_t max_len = in.Range(0, kLargestView);
  const size_t earlier = in.Range(0, max_len);
  const bool earlier_ends_line = in.Bool();
  OptionalText body = ReadBody(in);

  // The view's memory is exactly max_len bytes; `before` keeps its first state.
  std::string before(max_len, 'x');
  if (earlier > 0 && earlier_ends_line) before[earlier - 1] = '\n';
  std::unique_ptr<char[]> memory(new char[max_len == 0 ? 1 : max_len]);
  memcpy(memory.get(), before.data(), max_len);

  PtrBuffer view(memory.get(), earlier, max_len);
  view.Length(static_cast<off_t>(earlier), earlier);
  log_formater(with_record ? &info : nullptr, body.get(), view);

  // The view stays consistent and the earlier content untouched.
  FUZZ_CHECK(view.MaxLength() == max_len);
  FUZZ_CHECK(view.Length() <= max_len);
  FUZZ_CHECK(view.Length() >= earlier);
  FUZZ_CHECK(static_cast<size_t>(view.Pos()) == view.Length());
  FUZZ_CHECK(memcmp(memory.get(), before.data(), earlier) == 0);

  const std::string added(memory.get() + earlier, view.Length() - earlier);
  FUZZ_CHECK(added.find('\0') == std::string::npos);

  if (max_len <= earlier + 5120) {
    // No room for a record: at most a report line.
    static const std::string kReport = "[F]log_size <= 5*1024, err(";
    FUZZ_CHECK(added.empty() || (added.compare(0, kReport.size(), kReport) == 0 &&
                                 added.back() == '\n' && added.size() < 128));
    FUZZ_CHECK(!added.empty() || max_len < earlier + 128);
    return 0;
  }

  // A whole line: header (with a record), body cut to fit, newline.
  const size_t room = max_len - earlier;
  FUZZ_CHECK(view.Length() > 0 && memory[view.Length() - 1] == '\n');
  if (with_record) {
    FUZZ_CHECK(added[0] == '[');
    FUZZ_CHECK(added.size() <= 1023 + std::min<size_t>(room - 130, 65535) + 1);
    return 0;
  }
  std::string expected = body.null ? "error!! NULL==_logbody"
                                   : std::string(body.text.c_str()).substr(
                                         0, std::min<size_t>(room - 130, 65535));
  const bool ends_line = expected.empty() ? earlier_ends_line && earlier > 0
                                          : expected.back() == '\n';
  if (!ends_line) expected += '\n';
  FUZZ_CHECK(added == expected);
  return 0;
}
