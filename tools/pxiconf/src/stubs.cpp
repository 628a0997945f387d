/*
 * Supplies a CmdHw that ignores its invocation and always returns 0.
 */
#include "commands.h"
#include "common.h"
#include "show.h"
namespace pxiconf {
int CmdHw(const sInvocation&) { return 0; }
}
