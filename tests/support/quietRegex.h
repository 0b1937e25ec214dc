// <regex> for the tests. GCC 12 reports a false "may be used uninitialized"
// inside std::regex's own std::function members once the sanitizers'
// instrumentation is inlined; silenced for the header's lines only.
#pragma once

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <regex>
#pragma GCC diagnostic pop
#else
#include <regex>
#endif
