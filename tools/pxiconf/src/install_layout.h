#pragma once
// Where pxiconf finds the module and the bundled samples when no option or variable names
// them. A build tree keeps everything in one bin/ folder and reads the samples from the source
// tree; an installed pxiconf finds both relative to its own folder, so that an install prefix
// (or an unpacked package) can be moved as a whole.
#include <string>

namespace pxiconf {

// koPXIe.zve beside the executable when it is there (a build tree), else the installed one
// (bin/../lib/kopxie/koPXIe.zve) when that folder exists; the path beside the executable
// otherwise, for the message that it is missing.
std::string DefaultModulePath();

// The installed samples (bin/../share/pxiconf/samples) when that folder exists, else the
// source tree's samples/ of the build.
std::string DefaultSamplesDir();

}  // namespace pxiconf
