// Drives DoTypeSafeFormat with arbitrary formats and up to kMaxArgs
// arguments (texts, null texts, integers), the way VantrelLogger's callers
// reach it. The record is caught by the logger's hook and never written.
#include <stdint.h>
#include <string.h>

#include <memory>
#include <string>
#include <vector>

#include "comm/string_cast.h"
#include "comm/vantrel_logger.h"
#include "test/fuzz/fuzz_check.h"
#include "test/fuzz/fuzz_input.h"

namespace {

size_t g_text_size = 0;

bool Catch(VantrelLoggerInfo_t&, std::string& text) {
  g_text_size = text.size();
  FUZZ_CHECK(text.find('\0') == std::string::npos);
  return false;  // keep the record away from any appender
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInput in(data, size);
  const size_t count = in.Range(0, VantrelLogger::kMaxArgs);
  std::vector<std::string> texts(count);
  std::vector<std::unique_ptr<vantrel::comm::string_cast>> values;
  for (size_t i = 0; i < count; ++i) {
    switch (in.Range(0, 2)) {
      case 0:
        texts[i] = in.Text(64);
        values.emplace_back(new vantrel::comm::string_cast(texts[i].c_str()));
        break;
      case 1:
        values.emplace_back(new vantrel::comm::string_cast(static_cast<const char*>(nullptr)));
        break;
      default:
        values.emplace_back(new vantrel::comm::string_cast(in.Integral<long long>()));
        break;
    }
  }
  const vantrel::comm::string_cast* args[VantrelLogger::kMaxArgs] = {};
  for (size_t i = 0; i < count; ++i) args[i] = values[i].get();
  const bool null_format = in.Bool();
  const std::string format = in.Rest();

  g_text_size = 0;
  {
    VantrelLogger logger(kLevelInfo, "fuzz", __FILE__, __func__, __LINE__, false, &Catch);
    logger.DoTypeSafeFormat(null_format ? nullptr : format.c_str(), args);
  }
  // Each placeholder expands to at most one argument's text or an error note.
  FUZZ_CHECK(g_text_size <= 64 * 1024 + format.size() * (64 + 64));
  return 0;
}
