#include "commands.h"
#include "common.h"
#include "show.h"
namespace pxiconf {
int CmdLint(const sInvocation&) { return 0; }
int CmdHw(const sInvocation&) { return 0; }
std::vector<std::pair<std::string, std::string>> ShowSvg(const sSystemView&) { return {}; }
}
