// pxiconf: the command-line configuration host for people. See docs/pxiconf.md.
#include <errno.h>
#include <signal.h>

#include <cstdio>
#include <cstring>
#include <exception>
#include <iostream>

#include "commands.h"
#include "common.h"

namespace {

using namespace pxiconf;

struct sOption {
  const char* name;
  bool takesValues;  // how many: `values` words
  int values;
};

struct sCommand {
  const char* name;
  int (*run)(const sInvocation&);
  const char* usage;
  const char* summary;
  const char* help;
  std::vector<sOption> options;
};

const char kGlobalHelp[] =
    "Options of every command:\n"
    "  --root DIR      the system root (default: $KOPXIE_SYSTEM_ROOT)\n"
    "  --module PATH   the expert module (default: koPXIe.zve beside pxiconf)\n"
    "  -h, --help      this command's help\n";

const std::vector<sCommand>& Commands() {
  static const std::vector<sCommand> kCommands = {
      {"demo",
       CmdDemo,
       "demo [DIR] [--sample NAME]",
       "make a system root from a sample, refresh it and show the system",
       "Copies a bundled sample (the default one unless --sample names another) into DIR, or\n"
       "into a new folder under $TMPDIR, runs the expert's refresh there and prints the PXI\n"
       "system. Every other command then works on that root with --root DIR.\n",
       {{"--sample", true, 1}}},
      {"init",
       CmdInit,
       "init DIR [--sample NAME]",
       "make a new system root from a bundled sample",
       "Copies the sample into DIR (which must be missing or empty) and creates its empty host\n"
       "database DIR/pxiconf.db. `pxiconf samples` lists the samples.\n",
       {{"--sample", true, 1}}},
      {"samples", CmdSamples, "samples", "list the bundled samples", "", {}},
      {"refresh",
       CmdRefresh,
       "refresh [--brief] [--journal]",
       "run the expert's refresh and print what changed in the host database",
       "Loads the module, hands it the host database and runs its refresh, then prints every\n"
       "object added, removed or changed since the last command, attribute by attribute.\n"
       "  --brief     only the objects, not their attributes\n"
       "  --journal   also the calls the PXI stand-in libraries received\n",
       {{"--brief", false, 0}, {"--journal", false, 0}}},
      {"show",
       CmdShow,
       "show [--json | --svg DIR]",
       "print the PXI system",
       "Prints the PXI system of the host database as a tree: the controller, each chassis with\n"
       "its slots, trigger lines and trigger bridges, and the PCI bridge tree.\n"
       "  --json      the same as JSON (the schema is in docs/pxiconf.md)\n"
       "  --svg DIR   write one SVG picture per chassis and one of the PCI bridge tree into DIR\n",
       {{"--json", false, 0}, {"--svg", true, 1}}},
      {"ident", CmdIdent, "ident", "print pxiident.ini as the expert wrote it", "", {}},
      {"set",
       CmdSet,
       "set CHASSIS FIELD VALUE [--no-refresh]",
       "set a chassis's number, model, vendor or serial number",
       "CHASSIS is a chassis number, @KEY for the chassis whose slot path key is KEY (@1E,null),\n"
       "or the chassis object's identifier. FIELD is number, model, vendor or serial.\n"
       "The edit reaches the expert as the host's change notification; pxiconf prints the\n"
       "expert's answer and the change of pxiident.ini. A refused edit is not stored.\n"
       "  --no-refresh   do not refresh first (a host refreshes when it starts)\n"
       "  --force        needed for an edit that removes trigger routes or static reservations\n",
       {{"--no-refresh", false, 0}, {"--force", false, 0}}},
      {"reserve",
       CmdReserve,
       "reserve CHASSIS BUS LINE static|dynamic [--no-refresh]",
       "reserve a trigger line of a trigger bus static or dynamic",
       "LINE is 0 to 7 or PXI_Trig0 to PXI_Trig7; BUS the trigger bus number.\n",
       {{"--no-refresh", false, 0}}},
      {"route",
       CmdRoute,
       "route CHASSIS LINE BUS|none [--no-refresh]",
       "route a trigger line from a trigger bus onto the others, or stop routing it",
       "Sets the chassis's two trigger bridges so that LINE is driven from BUS (1, 2 or 3) onto\n"
       "the chassis's other trigger buses; `none` stops routing the line.\n",
       {{"--no-refresh", false, 0}}},
      {"send",
       CmdSend,
       "send PROVIDER COMMAND [--object BRIDGE] [--values A B] [--no-refresh]",
       "send a provider command to the expert and print its result code",
       "Delivers the command as a host event, as other parts of the PXI software stack send it:\n"
       "  pxiconf send \"PXI Provider 2.0\" BlastPxiIdent\n"
       "  pxiconf send \"PXI Provider\" \"Refresh Bridge\" --object @1E,null\n"
       "  pxiconf send \"PXI Provider 4.0\" RmUpdateTimestamp --values 1 7\n"
       "  --object BRIDGE   the object of \"Refresh Bridge\": @KEY of a bridge, or an identifier\n"
       "  --values A B      the two timestamps of \"RmUpdateTimestamp\" (default: 0 0)\n",
       {{"--object", true, 1}, {"--values", true, 2}, {"--no-refresh", false, 0}}},
      {"lint",
       CmdLint,
       "lint [--strict]",
       "report what the module will ignore, cut or reject in the system's files",
       "Reads pxisys.ini, pxiesys.ini, sbconfig.ini and the chassis description files as the\n"
       "module reads them and reports each finding as file:line: with the line and a caret.\n"
       "Exit status 1 when anything would be rejected (with --strict: anything at all).\n",
       {{"--strict", false, 0}}},
      {"hw",
       CmdHw,
       "hw [show | SUBCOMMAND ...]",
       "show or change the simulated hardware",
       "The hardware profile C:\\ko-rt\\pxistack\\hardware.ini of the PXI stand-in libraries:\n"
       "  hw [show]                        the PCI tree, controller, PXI bridges, chassis\n"
       "  hw add-bridge KEY [--pxi NAME]   a PCI-to-PCI bridge at slot path KEY (08,F0,null);\n"
       "                                   with --pxi, a PXI bridge named NAME (a chassis)\n"
       "  hw remove-bridge KEY             the bridge at KEY with everything behind it\n"
       "  hw move-controller KEY           the controller's slot path\n"
       "  hw routing CHASSIS on|off        whether the chassis can route its trigger lines\n"
       "Run pxiconf refresh afterwards to see how the expert reacts.\n",
       {{"--pxi", true, 1}}},
  };
  return kCommands;
}

void PrintUsage(FILE* to) {
  std::fprintf(to,
               "usage: pxiconf [--root DIR] COMMAND [ARGS]\n\n"
               "The command-line configuration host of koPXIe: runs the expert module against a\n"
               "system root as the configuration host would.\n\nCommands:\n");
  for (const sCommand& c : Commands())
    std::fprintf(to, "  %-9s %s\n", c.name, c.summary);
  std::fprintf(
      to, "\n%s\nRun pxiconf COMMAND --help for a command's help; docs/pxiconf.md is the manual.\n",
      kGlobalHelp);
}

void PrintHelp(const sCommand& c) {
  std::printf("usage: pxiconf %s\n\n%s.\n\n%s%s%s", c.usage, c.summary, c.help, *c.help ? "\n" : "",
              kGlobalHelp);
}

}  // namespace

namespace pxiconf {
std::string sInvocation::Value(const std::string& option, const std::string& fallback) const {
  auto it = options.find(option);
  if (it == options.end() || it->second.empty())
    return fallback;
  return it->second.back();
}
}  // namespace pxiconf

namespace {
// Writes the finished command's output. A reader that has gone away (`pxiconf refresh | head`)
// changes nothing: the command's work is stored by now, and its exit status stands.
int Finish(int code) {
  errno = 0;
  if (WriteOutput() || errno == EPIPE)
    return code;
  int error = errno;
  std::fprintf(stderr, "pxiconf: error: cannot write the output: %s\n",
               error ? std::strerror(error) : "short write");
  std::fprintf(stderr, "  what the command stored is stored; run a read-only command to see it\n");
  return code == kExitOk ? kExitRefused : code;
}
}  // namespace

int main(int argc, char** argv) {
  // A closed pipe is reported by write() as EPIPE instead of killing the process in the middle
  // of its work.
  signal(SIGPIPE, SIG_IGN);
  std::vector<std::string> words(argv + 1, argv + argc);
  sInvocation in;
  const sCommand* command = nullptr;
  bool help = false;
  try {
    for (size_t i = 0; i < words.size(); ++i) {
      const std::string& w = words[i];
      auto value = [&](const std::string& name) {
        if (i + 1 >= words.size())
          throw Failure(kExitUsage, name + " needs a value");
        return words[++i];
      };
      if (w == "--root") {
        in.root = value(w);
      } else if (w.rfind("--root=", 0) == 0) {
        in.root = w.substr(7);
      } else if (w == "--module") {
        in.module = value(w);
      } else if (w == "-h" || w == "--help") {
        help = true;
      } else if (w == "--version") {
        std::printf("pxiconf %s\n", PXICONF_VERSION);
        return kExitOk;
      } else if (w.size() > 1 && w[0] == '-' &&
                 !(w.size() > 1 && std::isdigit(static_cast<unsigned char>(w[1])))) {
        if (!command)
          throw Failure(kExitUsage, "unknown option " + w + " before the command",
                        "pxiconf --help lists the commands");
        const sOption* opt = nullptr;
        for (const sOption& o : command->options)
          if (w == o.name)
            opt = &o;
        if (!opt)
          throw Failure(kExitUsage, "pxiconf " + std::string(command->name) + " has no option " + w,
                        std::string("usage: pxiconf ") + command->usage);
        std::vector<std::string>& values = in.options[w];
        for (int k = 0; k < opt->values; ++k)
          values.push_back(value(w));
      } else if (!command) {
        for (const sCommand& c : Commands())
          if (w == c.name)
            command = &c;
        if (!command)
          throw Failure(kExitUsage, "unknown command " + Quote(w),
                        "pxiconf --help lists the commands");
      } else {
        in.args.push_back(w);
      }
    }
    if (!command) {
      PrintUsage(help ? stdout : stderr);
      return help ? kExitOk : kExitUsage;
    }
    if (help) {
      PrintHelp(*command);
      return kExitOk;
    }
    int code = command->run(in);
    return Finish(code);
  } catch (const Failure& f) {
    WriteOutput();
    std::fprintf(stderr, "pxiconf%s%s: error: %s\n", command ? " " : "",
                 command ? command->name : "", f.what());
    if (!f.hint.empty()) {
      std::string hint = f.hint;
      size_t pos = 0;
      while ((pos = hint.find('\n', pos)) != std::string::npos) {
        hint.replace(pos, 1, "\n  ");
        pos += 3;
      }
      std::fprintf(stderr, "  %s\n", hint.c_str());
    }
    return f.exit;
  } catch (const std::exception& e) {
    WriteOutput();
    std::fprintf(stderr, "pxiconf: internal error: %s\n", e.what());
    return kExitDatabase;
  }
}
