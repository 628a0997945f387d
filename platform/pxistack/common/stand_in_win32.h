#pragma once
// The stand-ins reach files only through the Win32 functions: the SDK on Windows, the project's
// platform layer elsewhere, which maps Windows paths into the system root.
#ifdef _WIN32
#include <windows.h>
#else
#include <kowin32/windows.h>
#endif
