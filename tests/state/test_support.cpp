/*
 * The environment overrides read dir_, so it must be declared before them.
 */
#include "test_support.h"

namespace daon::test {

TempHome::TempHome() : home_("HOME", dir_.path()), data_home_("XDG_DATA_HOME", std::nullopt) {}

}  // namespace daon::test
