#pragma once

#include <type_traits>

namespace klot::services {

// The bits of one value read as another type of the same size. Some standard libraries the
// program is built with lack std::bit_cast; every compiler we use has the builtin under it.
template <typename To, typename From>
requires(sizeof(To) == sizeof(From) && std::is_trivially_copyable_v<To> &&
         std::is_trivially_copyable_v<From>) constexpr To bit_cast(const From& from) noexcept {
    return __builtin_bit_cast(To, from);
}

} // namespace klot::services
