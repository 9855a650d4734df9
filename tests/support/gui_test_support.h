// Helpers for GUI tests (programs linked with gui_test_main.cpp).
#pragma once

#include <functional>

namespace gui_test {

// Dispatches toolkit events until `done` answers true; false after `timeout_ms`.
bool PumpUntil(const std::function<bool()>& done, int timeout_ms = 5000);

}  // namespace gui_test
