#pragma once
// Texts cross the host boundary as UTF-16; inside, the chassis synchronization keeps 8-bit text
// in the system code page. Characters the code page lacks become its default character.
#include <string>

#include "host/call_wrappers.h"

std::string NarrowFromHost(const tWideString& text);
tWideString WideForHost(const std::string& text);
