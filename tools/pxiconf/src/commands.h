#pragma once
// The commands of pxiconf. Each one returns its exit code or throws Failure.
#include <map>
#include <string>
#include <vector>

namespace pxiconf {

// A command's arguments after the options were taken out.
struct sInvocation {
  std::string root;    // --root, or empty for $KOPXIE_SYSTEM_ROOT
  std::string module;  // --module, or empty for the one beside the executable
  std::vector<std::string> args;
  std::map<std::string, std::vector<std::string>> options;  // "--json" -> {} ...
  bool Has(const std::string& option) const { return options.count(option) != 0; }
  // The option's (last) value, or `fallback`.
  std::string Value(const std::string& option, const std::string& fallback = std::string()) const;
};

int CmdDemo(const sInvocation& in);
int CmdInit(const sInvocation& in);
int CmdSamples(const sInvocation& in);
int CmdRefresh(const sInvocation& in);
int CmdShow(const sInvocation& in);
int CmdIdent(const sInvocation& in);
int CmdSet(const sInvocation& in);
int CmdReserve(const sInvocation& in);
int CmdRoute(const sInvocation& in);
int CmdSend(const sInvocation& in);
int CmdLint(const sInvocation& in);
int CmdHw(const sInvocation& in);
int CmdServe(const sInvocation& in);

}  // namespace pxiconf
