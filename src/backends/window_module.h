#pragma once
// What the executable and the window module must agree on to work together.

namespace klot::backends {

// Changes whenever the platform interface or BackendOptions change shape, so that a module
// of another build is refused rather than called.
inline constexpr const char* WINDOW_MODULE_ABI = "klot-window-5";

inline constexpr const char* WINDOW_MODULE_FILE = "klot-window.so";
inline constexpr const char* WINDOW_MODULE_ABI_SYMBOL = "klot_window_module_abi";
inline constexpr const char* WINDOW_MODULE_MAKE_SYMBOL = "klot_make_window_platform";

} // namespace klot::backends
