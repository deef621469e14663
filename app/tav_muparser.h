#pragma once
// muParser for code that also includes wx headers. Every wx header defines
// _UNICODE, which switches muParser's headers to wide strings; the installed
// library is built for narrow strings, so the two would no longer match.
#pragma push_macro("_UNICODE")
#pragma push_macro("_T")
#undef _UNICODE
#undef _T
#include <muParser.h>
#pragma pop_macro("_T")
#pragma pop_macro("_UNICODE")
