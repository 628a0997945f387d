#pragma once
// The module is written against the Win32 and COM subset that it uses. On Windows that is the
// SDK; elsewhere the project's platform layer (platform/win32) declares the same names and
// implements them over POSIX. This is the only place that knows which one it is.
#ifdef _WIN32
#include <windows.h>
#include <oleauto.h>
#else
#include <kowin32/windows.h>
#endif
