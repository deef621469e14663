#pragma once
// FreeImage for code that also includes wx headers. FreeImage.h defines
// _WINDOWS_ outside Windows (as the guard of its own Windows types), and
// wx/defs.h takes that for a Windows build; the name is put back as it was.
#pragma push_macro("_WINDOWS_")
#include <FreeImage.h>
#pragma pop_macro("_WINDOWS_")
