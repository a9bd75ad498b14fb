#include "windows/Journal.h"

#include "foundation/KillPoints.h"
#include "foundation/PConsole.h"

void Journal::appendLine(std::string &lines, ActionLog::Kind kind, const std::string &text) {
  // Every line ends with LF here; the sink ends each with its own line end.
  lines += ActionLog::kindName(kind);
  lines += '\t';
  lines += text;
  lines += '\n';
}

bool Journal::write(JournalPoint point, bool composed, const std::string &lines) {
  bool written = !sink;
  // A sink that was never opened drops its lines without a word: no record would be on the disk.
  if (sink && composed && sink->IsOpen() && !sink->HasWriteFailed()) {
    // One line at a time, as the sink ends each; a held sink lets them out at once, so that the
    // records are on the disk before the change.
    for (size_t at = 0; at < lines.size();) {
      size_t end = lines.find('\n', at);
      sink->Print("%s", lines.substr(at, end - at).c_str());
      at = end + 1;
    }
    written = sink->FlushHeld() && !sink->HasWriteFailed();
  }
  if (!written)
    ++refused;
  KillPoints::reached(kJournalPoints[static_cast<int>(point)].name);
  return written;
}
