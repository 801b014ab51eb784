// Bounds for "promptly" in tests. Sanitizer builds run the same code several
// times slower, so their bounds get room; the plain builds keep the bound the
// behaviour promises.
#pragma once

namespace zivazedo::test {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr int kSlowBuildFactor = 4;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr int kSlowBuildFactor = 4;
#else
constexpr int kSlowBuildFactor = 1;
#endif
#else
constexpr int kSlowBuildFactor = 1;
#endif

// A bound in milliseconds, with the room the build needs.
constexpr int Promptly(int milliseconds) { return milliseconds * kSlowBuildFactor; }

}  // namespace zivazedo::test
