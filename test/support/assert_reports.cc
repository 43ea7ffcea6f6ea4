/*
 * Turns captured log records into comparable reports: the text is cut at fixed markers to get the
 * expression and detail, while unit, line and function come from the record's own info.
 */
#include "support/assert_reports.h"

namespace vantrel_test {

std::ostream& operator<<(std::ostream& os, const Report& r) {
  return os << r.unit << ":" << r.line << " " << r.func << " [" << r.expression << "]"
            << (r.detail.empty() ? "" : " detail=") << r.detail;
}

std::vector<Report> ReportsOf(const RecordCapture& capture) {
  static const std::string kHead = "[ASSERT(";
  std::vector<Report> out;
  for (const CapturedRecord& r : capture.Records()) {
    if (r.text.compare(0, kHead.size(), kHead) != 0) continue;
    // Expressions hold parentheses but never ")]", so the first one closes.
    size_t close = r.text.find(")]", kHead.size());
    Report rep;
    rep.unit = (r.has_info && r.info.level == kLevelFatal && r.tag.empty()) ? r.filename
                                                                            : "<not a report>";
    rep.line = r.has_info ? r.info.line : -1;
    rep.func = r.funcname;
    // For "[ASSERT(a == f(b))] x=1" the head is 8 long, the expression is "a == f(b)" and the
    // detail " x=1"; without a closing ")]" the expression takes all the rest.
    rep.expression = r.text.substr(kHead.size(), close - kHead.size());
    rep.detail = close == std::string::npos ? "" : r.text.substr(close + 2);
    out.push_back(rep);
  }
  return out;
}

}  // namespace vantrel_test
