#pragma once
// How much faster than real time the stand-in clock runs in these tests. The clock also
// stretches the real time the library's own work takes, so the slower sanitizer builds run it
// less fast.

#if defined(__SANITIZE_THREAD__)
inline constexpr double kTestClockScale = 2;
#elif defined(__SANITIZE_ADDRESS__)
inline constexpr double kTestClockScale = 8;
#else
inline constexpr double kTestClockScale = 8;
#endif
