#pragma once
// Holding a run at a named point (QUIRN_PAUSE_AT with QUIRN_PAUSE_EVENT): the test learns that the
// run stands there and lets it go when it has done what it does meanwhile.
#include "foundation/TextEncoding.h"
#include "foundation/UniqueResource.h"
#include "foundation/WinApi.h"

#include <string>

namespace testsupport {

// A pair of manual-reset events: the run sets the first when it pauses, the test the second to
// let it go on.
class PauseEvents {
public:
  PauseEvents() {
    static int counter = 0;
    name = "QuirnTests.Pause." + std::to_string(GetCurrentProcessId()) + "." + std::to_string(++counter);
    reached.reset(CreateEventW(nullptr, TRUE, FALSE, wideName(name).c_str()));
    resume.reset(CreateEventW(nullptr, TRUE, FALSE, wideName(name + ".resume").c_str()));
  }
  ~PauseEvents() { letGo(); }
  bool waitUntilReached() { return WaitForSingleObject(reached.get(), 90000) == WAIT_OBJECT_0; }
  void letGo() {
    if (resume)
      SetEvent(resume.get());
  }
  std::string name;

private:
  static std::wstring wideName(const std::string &text) {
    WideNarrowString converted(text.c_str());
    return converted.wide() ? converted.wide() : L"";
  }
  UniqueHandle reached, resume;
};

} // namespace testsupport
