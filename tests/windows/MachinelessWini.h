#pragma once

#include "tests/engine/EngineTestSupport.h"
#include "windows/Wini.h"

namespace wintest {

// The Windows layer's installer without a machine behind it (see enginetest::Machineless), for
// tests of the operations that only Wini has.
class MachinelessWini : public enginetest::Machineless<Wini> {
public:
  MachinelessWini() : Machineless<Wini>(0, 0, 0) {}
};

} // namespace wintest
