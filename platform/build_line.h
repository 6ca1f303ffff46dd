// How this program was built, in the words of the banner's second line; the
// host's --version prints the same line.
#pragma once

#if defined(__clang__)
#define KESTREL_COMPILER "clang " __clang_version__
#elif defined(__GNUC__)
#define KESTREL_COMPILER "GCC " __VERSION__
#else
#define KESTREL_COMPILER "an unknown compiler"
#endif

#define KESTREL_BUILD_LINE "Built with " KESTREL_COMPILER " on " __DATE__
