#pragma once
// Whether this test program was built with AddressSanitizer: its processes
// then run slower and their resident memory says nothing.

#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool UnderAsan = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool UnderAsan = true;
#else
inline constexpr bool UnderAsan = false;
#endif
#else
inline constexpr bool UnderAsan = false;
#endif
