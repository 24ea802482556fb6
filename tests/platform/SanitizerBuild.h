#pragma once

// SW_TEST_ASAN is 1 in a build with AddressSanitizer (g++ or clang), else 0.
#if defined(__SANITIZE_ADDRESS__)
#define SW_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define SW_TEST_ASAN 1
#endif
#endif
#ifndef SW_TEST_ASAN
#define SW_TEST_ASAN 0
#endif

// SW_TEST_TSAN is 1 when this file is built with ThreadSanitizer (g++ or clang), else 0.
#if defined(__SANITIZE_THREAD__)
#define SW_TEST_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define SW_TEST_TSAN 1
#endif
#endif
#ifndef SW_TEST_TSAN
#define SW_TEST_TSAN 0
#endif
