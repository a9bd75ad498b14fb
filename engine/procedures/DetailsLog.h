#pragma once

#include "foundation/Paths.h"

class InstallerUI;

// The one-line reports of installation actions, shown in the details view at the end of a
// step. Lines hold at most 1559 characters; the capacity doubles as it grows.
class DetailsLog {
public:
  struct Line {
    char text[kPathBufferSize];
  };

  DetailsLog() = default;
  DetailsLog(const DetailsLog &) = delete;
  DetailsLog &operator=(const DetailsLog &) = delete;
  ~DetailsLog();

  // Appends the text cut to 1559 characters; nothing for a null text.
  void addLine(const char *text);
  int count() const { return count_; }
  const char *line(int index) const { return index >= 0 && index < count_ ? lines_[index].text : nullptr; }
  // Shows the heading (if any) and every line, flushing with lines 0, 32, 64, ... and at the end.
  void showInUI(InstallerUI *ui, const char *heading) const;
  void resize(int newCount, bool exact);

private:
  int count_ = 0;
  int step_ = -1;
  int capacity_ = 0;
  Line *lines_ = nullptr;
};
