/*
 * Collects report lines in a growing array of fixed-size buffers and later hands them to the user
 * interface in the order they were added.
 */
#include "engine/procedures/DetailsLog.h"

#include "engine/InstallerUI.h"
#include "foundation/SharedString.h"

DetailsLog::~DetailsLog() {
  count_ = 0;
  capacity_ = 0;
  delete[] lines_;
  lines_ = nullptr;
}

void DetailsLog::resize(int newCount, bool exact) {
  if (capacity_ < newCount) {
    int newCapacity;
    if (exact)
      newCapacity = newCount;
    else if (step_ > 0)
      newCapacity = newCount + step_ - (newCount % step_);
    else if (capacity_ <= 0)
      newCapacity = newCount;
    else {
      // Doubling starts from the current capacity: adding a fifth line to a full array of 4 makes
      // it 8.
      newCapacity = capacity_;
      while (newCapacity < newCount)
        newCapacity *= 2;
    }
    Line *grown = new Line[newCapacity];
    for (int i = 0; i < newCapacity; ++i)
      grown[i].text[0] = '\0';
    for (int i = 0; i < count_; ++i)
      copyStringBounded(grown[i].text, lines_[i].text, sizeof grown[i].text);
    delete[] lines_;
    lines_ = grown;
    capacity_ = newCapacity;
  }
  // A smaller count keeps the storage, so later lines can reuse it.
  count_ = newCount;
}

void DetailsLog::addLine(const char *text) {
  if (!text)
    return;
  resize(count_ + 1, false);
  copyStringBounded(lines_[count_ - 1].text, text, sizeof lines_[0].text);
}

void DetailsLog::showInUI(InstallerUI *ui, const char *heading) const {
  if (heading) {
    ui->updateUI();
    ui->addDetailsText(heading, false);
  }
  for (int i = 0; i < count_; ++i) {
    ui->updateUI();
    ui->addDetailsText(lines_[i].text, i % 32 == 0);
  }
  // The null text adds no line of its own; it flushes what follows the last multiple of 32.
  ui->addDetailsText(nullptr, true);
}
