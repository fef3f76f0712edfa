#pragma once
#include <iosfwd>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "localcmd/DeviceReport.h"
#include "render/Theme.h"

namespace lumeda {

// Local-command work in print mode: one line on standard error for each
// step, so that standard output keeps the answer alone. Called from the poll
// thread and from every command thread; each line is written whole.
class PrintReport : public DeviceReport {
 public:
  PrintReport(std::shared_ptr<const Theme> theme, std::ostream& err);

  void error(const std::string& text) override;
  void notice(const std::string& text) override;
  void ran(const RunRequest& request, const RunResult& result, const std::string& approval) override;
  void refused(const RunRequest& request, const std::string& why) override;

  // Writes one line (or, without `lineEnd`, a question waiting on the same
  // line) to standard error under the report's lock, and flushes it.
  void write(std::string_view text, bool lineEnd = true);

  // The shortest decimal text that reads back as the same value, with at
  // least one digit after the point: 0.5, 12.0; an exponent outside
  // 0.001 to 10,000,000, as in 1.0E-4.
  static std::string decimal(double value);

 private:
  std::shared_ptr<const Theme> theme_;
  std::ostream& err_;
  std::mutex lock_;
};

}  // namespace lumeda
