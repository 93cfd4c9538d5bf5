// Every entry of the library's code catches everything: an exception must
// never unwind into a C host.
#pragma once

#include <type_traits>

namespace qmx {

// f's result, or a value-initialised one (0, false, nothing) when it threw.
template <typename F>
auto Guard(F&& f) noexcept -> decltype(f()) {
  using Result = decltype(f());
  try {
    return f();
  } catch (...) {
    if constexpr (!std::is_void_v<Result>) return Result{};
  }
}

}  // namespace qmx
