// HALVEX_ADDRESS_SANITIZER is defined where this unit is built under the
// address sanitizer: gcc defines __SANITIZE_ADDRESS__ there, while clang
// (14, as Debian 12 has it) only answers __has_feature.
#pragma once

#if defined(__SANITIZE_ADDRESS__)
#define HALVEX_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define HALVEX_ADDRESS_SANITIZER 1
#endif
#endif
