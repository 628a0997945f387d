// pxiconf: the command-line configuration host for people. See docs/pxiconf.md.
#include <errno.h>
#include <signal.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cstdio>
#include <cstring>
#include <exception>
#include <iostream>

#include "commands.h"
#include "common.h"

namespace {

using namespace pxiconf;

// The tables fill this by position, and the defaults make a bare name such as {"--brief"} a flag.
// ParseCommandLine handles 0, 1 and 2 values; an option with values needs `arg`, since the error
// messages append it to the option's name.
struct sOption {
  const char* name;
  int values = 0;                  // 0 for a flag
  const char* arg = nullptr;       // the value's placeholder in messages: "DIR", "A B"
  const char* excludes = nullptr;  // an option of the command that cannot go with this one
};

// One row of the command table, filled by position, so the field order must match the rows in
// Commands. The parser, the usage list and the help texts all read from it.
struct sCommand {
  const char* name;
  // Gets the parsed command line and returns the exit status, which main hands to Finish. Failures
  // are thrown as Failure instead.
  int (*run)(const sInvocation&);
  const char* usage;
  const char* summary;
  const char* help;
  std::vector<sOption> options;
};

// The options of every command, given before or after the command.
const sOption kGlobalOptions[] = {{"--root", 1, "DIR"}, {"--module", 1, "PATH"}};

// Shared by PrintUsage and PrintHelp. It is plain text, not built from kGlobalOptions, so a new
// global option has to be added in both places.
const char kGlobalHelp[] =
    "Options of every command:\n"
    "  --root DIR      the system root (default: $KOPXIE_SYSTEM_ROOT)\n"
    "  --module PATH   the expert module (default: koPXIe.zve beside pxiconf, else ../lib/kopxie)\n"
    "  -h, --help      this command's help\n"
    "  -q, --quiet     print nothing but errors and warnings (for scripts: the exit status\n"
    "                  says how it went)\n"
    "  --              ends the options: every word after it is an argument, also one that\n"
    "                  starts with - (pxiconf set 1 serial -- -X); an option's value that\n"
    "                  starts with - is written with = (--pxi=-X)\n";

// Declared ahead because the table below points to it, while its body needs FindCommand, which
// reads that table.
int CmdHelp(const sInvocation& in);

// The table is built once, on first use, and stays unchanged, so pointers to its rows hold until
// the program ends. FindCommand hands out such pointers and ParseCommandLine compares them by
// address; returning a copy would break both.
const std::vector<sCommand>& Commands() {
  static const std::vector<sCommand> kCommands = {
      {"demo",
       CmdDemo,
       "demo [DIR] [--sample NAME]",
       "make a system root from a sample, refresh it and show the system",
       "Copies a bundled sample (the default one unless --sample names another) into DIR, or\n"
       "into a new folder under $TMPDIR, runs the expert's refresh there and prints the PXI\n"
       "system. Every other command then works on that root with --root DIR. A demo that fails\n"
       "removes the folder it made.\n",
       {{"--sample", 1, "NAME"}}},
      {"init",
       CmdInit,
       "init DIR [--sample NAME]",
       "make a new system root from a bundled sample",
       "Copies the sample into DIR (which must be missing or empty) and creates its empty host\n"
       "database DIR/pxiconf.db. `pxiconf samples` lists the samples. DIR may also be given\n"
       "as --root DIR, but not both.\n",
       {{"--sample", 1, "NAME"}}},
      {"samples", CmdSamples, "samples", "list the bundled samples", "", {}},
      {"refresh",
       CmdRefresh,
       "refresh [--brief] [--journal] [--json]",
       "run the expert's refresh and print what changed in the host database",
       "Loads the module, hands it the host database and runs its refresh, then prints every\n"
       "object added, removed or changed since the last command, attribute by attribute.\n"
       "  --brief     only the objects, not their attributes\n"
       "  --journal   also the calls the PXI stand-in libraries received\n"
       "  --json      the same as JSON (tools/pxiconf/refresh.schema.json)\n",
       {{"--brief"}, {"--journal"}, {"--json"}}},
      {"show",
       CmdShow,
       "show [--json | --svg DIR]",
       "print the PXI system",
       "Prints the PXI system of the host database as a tree: the controller, each chassis with\n"
       "its slots, trigger lines and trigger bridges, and the PCI bridge tree.\n"
       "  --json      the same as JSON (the schema is in docs/pxiconf.md)\n"
       "  --svg DIR   write one SVG picture per chassis and one of the PCI bridge tree into DIR\n"
       "              (made if missing); not together with --json\n",
       {{"--json", 0, nullptr, "--svg"}, {"--svg", 1, "DIR"}}},
      {"ident",
       CmdIdent,
       "ident [--json]",
       "print pxiident.ini as the expert wrote it",
       "  --json   its sections and keys as JSON (tools/pxiconf/ident.schema.json)\n",
       {{"--json"}}},
      {"set",
       CmdSet,
       "set CHASSIS FIELD VALUE [--no-refresh] [--force]",
       "set a chassis's number, model, vendor or serial number",
       "CHASSIS is a chassis number, @KEY for the chassis whose slot path key is KEY (@1E,null),\n"
       "or the chassis object's identifier. FIELD is number, model, vendor or serial.\n"
       "The edit reaches the expert as the host's change notification; pxiconf prints the\n"
       "expert's answer and the change of pxiident.ini. A refused edit is not stored.\n"
       "A VALUE that starts with - goes after --: pxiconf set 1 serial -- -X\n"
       "  --no-refresh   do not refresh first (a host refreshes when it starts)\n"
       "  --force        needed for an edit that removes trigger routes or static reservations\n",
       {{"--no-refresh"}, {"--force"}}},
      {"reserve",
       CmdReserve,
       "reserve CHASSIS BUS LINE static|dynamic [--no-refresh]",
       "reserve a trigger line of a trigger bus static or dynamic",
       "LINE is 0 to 7 or PXI_Trig0 to PXI_Trig7; BUS the trigger bus number.\n"
       "  --no-refresh   do not refresh first (a host refreshes when it starts)\n",
       {{"--no-refresh"}}},
      {"route",
       CmdRoute,
       "route CHASSIS LINE BUS|none [--no-refresh]",
       "route a trigger line from a trigger bus onto the others, or stop routing it",
       "Sets the chassis's two trigger bridges so that LINE is driven from BUS (1, 2 or 3) onto\n"
       "the chassis's other trigger buses; `none` stops routing the line.\n"
       "  --no-refresh   do not refresh first (a host refreshes when it starts)\n",
       {{"--no-refresh"}}},
      {"send",
       CmdSend,
       "send PROVIDER COMMAND [--object BRIDGE] [--values A B] [--no-refresh]",
       "send a provider command to the expert and print its result code",
       "Delivers the command as a host event, as other parts of the PXI software stack send it:\n"
       "  pxiconf send \"PXI Provider 2.0\" BlastPxiIdent\n"
       "  pxiconf send \"PXI Provider\" \"Refresh Bridge\" --object @1E,null\n"
       "  pxiconf send \"PXI Provider 4.0\" RmUpdateTimestamp --values 1 7\n"
       "  --object BRIDGE   the object of \"Refresh Bridge\" (needed there): @KEY of a bridge, or "
       "an\n"
       "                    identifier\n"
       "  --values A B      the two timestamps of \"RmUpdateTimestamp\" (default: 0 0), each in\n"
       "                    decimal or as 0x...\n"
       "  --no-refresh      do not refresh first (a host refreshes when it starts)\n"
       "A command that the expert does not know under a provider it knows gets a warning.\n",
       {{"--object", 1, "BRIDGE"}, {"--values", 2, "A B"}, {"--no-refresh"}}},
      {"lint",
       CmdLint,
       "lint [--strict] [--json] [--hardware]",
       "report what the module will ignore, cut or reject in the system's files",
       "Reads pxisys.ini, pxiesys.ini, sbconfig.ini and the chassis description files as the\n"
       "module reads them and reports each finding as file:line: with the line and a caret.\n"
       "Exit status 1 when anything would be rejected (with --strict: anything at all).\n"
       "  --strict   exit status 1 for warnings too\n"
       "  --json     the findings as JSON (tools/pxiconf/lint.schema.json)\n"
       "  --hardware also pxisys.ini against this machine's PCI tree (sysfs): slot paths that\n"
       "             match no function, bridges behind the controller's entry that none names\n",
       {{"--strict"}, {"--json"}, {"--hardware"}}},
      {"hw",
       CmdHw,
       "hw [show | SUBCOMMAND ...]",
       "show or change the simulated hardware",
       "The hardware profile C:\\ko-rt\\pxistack\\hardware.ini of the PXI stand-in libraries:\n"
       "  hw [show]                        the PCI tree, controller, PXI bridges, chassis\n"
       "  hw add-bridge KEY [--pxi NAME]   a PCI-to-PCI bridge at slot path KEY (08,F0,null);\n"
       "                                   with --pxi, a PXI bridge named NAME (a chassis)\n"
       "  hw remove-bridge KEY             the bridge at KEY with everything behind it\n"
       "  hw add-module KEY [--ids V&D]    a module (a PCI device, not a bridge) at KEY in a\n"
       "                                   slot behind a bridge; V&D its identifiers (hex)\n"
       "  hw remove-module KEY             the module at KEY\n"
       "  hw remove-chassis CHASSIS        a chassis of the host database unplugged: its\n"
       "                                   bridge with everything behind it, its PXI bridge and\n"
       "                                   its answers of the PXI service library\n"
       "  hw move-controller KEY           the controller's slot path\n"
       "  hw routing CHASSIS on|off        whether the chassis (a number, decimal or 0x...) can\n"
       "                                   route its trigger lines\n"
       "  hw show --json                   the profile as JSON (tools/pxiconf/hw.schema.json)\n"
       "  hw import-sysfs [--sysfs DIR]    a profile of this Linux machine: the PCI tree read\n"
       "                                   from sysfs (DIR, default /sys) at every call, the\n"
       "                                   bus segments of pxisys.ini as PXI bridges\n"
       "Run pxiconf refresh afterwards to see how the expert reacts.\n",
       {{"--pxi", 1, "NAME"}, {"--ids", 1, "V&D"}, {"--json"}, {"--sysfs", 1, "DIR"}}},
      {"serve",
       CmdServe,
       "serve [--port N]",
       "show the system in a web page on this computer",
       "Serves a page on 127.0.0.1 (port N, else a free one) and prints its URL with a token\n"
       "made for this run; serves until Ctrl-C. The page shows the host database as a tree with\n"
       "each object's attributes, the pictures of show --svg, the trigger grid of each chassis,\n"
       "lint's findings with their lines and pxiident.ini; it refreshes, runs set, reserve,\n"
       "route and send, and shows what each printed. It follows what other commands change.\n"
       "  --port N   the port (default: a free one)\n",
       {{"--port", 1, "N"}}},
      {"help", CmdHelp, "help [COMMAND]", "print the help of pxiconf or of one command", "", {}},
  };
  return kCommands;
}

// Names must match exactly; abbreviations are not accepted. The empty word that CommandWord gives
// for a line without a command finds nothing, as no row has an empty name.
const sCommand* FindCommand(const std::string& name) {
  for (const sCommand& c : Commands())
    if (name == c.name)
      return &c;
  return nullptr;
}

// The caller picks the stream: stdout when help was asked for, stderr when the command is missing.
// Summaries line up as long as command names have at most nine characters.
void PrintUsage(FILE* to) {
  std::fprintf(to,
               "usage: pxiconf [--root DIR] COMMAND [ARGS]\n\n"
               "The command-line configuration host of koPXIe: runs the expert module against a\n"
               "system root as the configuration host would.\n\nCommands:\n");
  for (const sCommand& c : Commands())
    std::fprintf(to, "  %-9s %s\n", c.name, c.summary);
  std::fprintf(to,
               "\n%s  --version       the version of pxiconf\n\n"
               "Run pxiconf COMMAND --help or pxiconf help COMMAND for a command's help;\n"
               "docs/pxiconf.md is the manual.\n",
               kGlobalHelp);
}

// The extra newline is left out for commands whose help text is empty, such as samples, so that no
// double gap appears before the global options.
void PrintHelp(const sCommand& c) {
  std::printf("usage: pxiconf %s\n\n%s.\n\n%s%s%s", c.usage, c.summary, c.help, *c.help ? "\n" : "",
              kGlobalHelp);
}

// Without an argument it prints the same list as `pxiconf --help`; with one, the same text as that
// command's --help. An unknown name is a usage failure.
int CmdHelp(const sInvocation& in) {
  if (in.args.size() > 1)
    throw Failure(kExitUsage, "too many arguments: " + Quote(in.args[1]),
                  "usage: pxiconf help [COMMAND]");
  if (in.args.empty()) {
    PrintUsage(stdout);
    return kExitOk;
  }
  const sCommand* c = FindCommand(in.args[0]);
  if (!c)
    throw Failure(kExitUsage, "unknown command " + Quote(in.args[0]),
                  "pxiconf help lists the commands");
  PrintHelp(*c);
  return kExitOk;
}

// Global options are searched first, so a command's option of the same name would be hidden by
// them. `command` may be null, in which case just the global ones are known. Names include their
// dashes.
const sOption* FindOption(const sCommand* command, const std::string& name) {
  for (const sOption& o : kGlobalOptions)
    if (name == o.name)
      return &o;
  if (command)
    for (const sOption& o : command->options)
      if (name == o.name)
        return &o;
  return nullptr;
}

// A lone "-" counts as an argument. "--" would pass as an option, which is why callers cut the
// words there first.
bool IsOptionWord(const std::string& w) {
  return w.size() > 1 && w[0] == '-';
}

// The command word of a command line: the first word that is neither an option nor the value
// of --root or --module. Empty when there is none.
std::string CommandWord(const std::vector<std::string>& words) {
  // Both options take their value from the next word, so that word is skipped: in `--root show
  // refresh` the command is refresh. The form --root=DIR is a single word and needs no skip.
  for (size_t i = 0; i < words.size(); ++i) {
    const std::string& w = words[i];
    if (w == "--root" || w == "--module")
      ++i;
    else if (!IsOptionWord(w))
      return w;
  }
  return std::string();
}

// What the user wrote in place of an option's value, as the error about it.
[[noreturn]] void ValueFailure(const sCommand* command, const std::string& message) {
  // The cases are told apart by the wording of CLI11's messages, so a change of that wording would
  // send errors to the general answer further down. Here the name comes without dashes and they
  // are put back.
  if (message.find("flag override") != std::string::npos) {
    std::string flag = "--" + message.substr(0, message.find(' '));
    throw Failure(kExitUsage, flag + " takes no value", "give it as " + flag + " alone");
  }
  // The option's name is the text before the first colon. If there is no colon, the whole message
  // is taken, FindOption finds nothing and the message is passed on as it is.
  std::string name = message.substr(0, message.find(':'));
  const sOption* o = FindOption(command, name);
  // Two-value options are limited to one pair, so too many values here means that the option was
  // repeated. This must come before the check for two values, which would ask for both instead.
  if (o && o->values == 2 && message.find("At Most") != std::string::npos)
    throw Failure(kExitUsage, name + " is given more than once",
                  std::string("give it once: ") + o->name + " " + o->arg);
  if (!o || !o->values)
    throw Failure(kExitUsage, message, "pxiconf --help lists the options");
  if (o->values == 2)
    throw Failure(kExitUsage, name + " needs two values",
                  std::string("give both: ") + o->name + " " + o->arg);
  throw Failure(kExitUsage, name + " needs a value",
                std::string("give it as ") + o->name + " " + o->arg);
}

// Reads the command line into `in` (the options with CLI11; `--` ends them). Null when the
// line names no command.
const sCommand* ParseCommandLine(const std::vector<std::string>& words, sInvocation* in, bool* help,
                                 bool* version) {
  // Just the first "--" splits the line; CLI11 sees the words before it and the rest are kept
  // untouched for the end. Without one, `dashes` is the end and `head` holds all the words.
  auto dashes = std::find(words.begin(), words.end(), std::string("--"));
  std::vector<std::string> head(words.begin(), dashes);
  std::string word = CommandWord(head);
  const sCommand* command = FindCommand(word);
  // Runs before the unknown-command check so that the real mistake is named. In `pxiconf --sample
  // x demo` the command word is x, and without this loop the error would be about x rather than
  // --sample.
  for (size_t i = 0; i < head.size() && head[i] != word; ++i) {
    const std::string& w = head[i];
    if (w == "--root" || w == "--module")
      ++i;
    else if (w != "-h" && w != "--help" && w != "--version" && w != "-q" && w != "--quiet" &&
             w.rfind("--root=", 0) != 0 && w.rfind("--module=", 0) != 0)
      throw Failure(kExitUsage, "unknown option " + w + " before the command",
                    "pxiconf --help lists the commands and the options of every command");
  }
  // An empty word is no error yet: `pxiconf --version` and `pxiconf --help` have no command
  // either.
  if (!word.empty() && !command)
    throw Failure(kExitUsage, "unknown command " + Quote(word),
                  "pxiconf --help lists the commands");
  if (!command && dashes != words.end())
    throw Failure(kExitUsage, "no command before --", "usage: pxiconf [--root DIR] COMMAND [ARGS]");

  CLI::App app;
  // Removes CLI11's built-in help flag, which would end the parse by throwing. -h is added below
  // as an ordinary flag, so main decides what to print.
  app.set_help_flag();
  // Unknown options are gathered instead of thrown, so the loop over remaining() can name the
  // command and explain "--".
  app.allow_extras();
  // Zero commands must pass for a bare --help or --version. The limit of one keeps later command
  // names as arguments, such as show in `pxiconf help show`.
  app.require_subcommand(0, 1);
  std::map<std::string, CLI::Option*> options;  // the parsed command's and the global ones
  // Repeats are collected so that the values can be compared after the parse, as with a command's
  // one-value options.
  for (const sOption& o : kGlobalOptions)
    options[o.name] = app.add_option(o.name)->take_all();
  CLI::Option* helpFlag = app.add_flag("-h,--help");
  CLI::Option* versionFlag = app.add_flag("--version");
  CLI::Option* quietFlag = app.add_flag("-q,--quiet");
  // All subcommands write to the same vector; as at most one of them is parsed, their arguments
  // don't mix.
  std::vector<std::string> positional;
  for (const sCommand& c : Commands()) {
    CLI::App* sub = app.add_subcommand(c.name);
    sub->set_help_flag();
    sub->fallthrough();  // --root, --module and --help also after the command
    sub->add_option("args", positional);
    std::map<std::string, CLI::Option*> own;
    // A pair takes exactly two words and leaves what follows to the arguments. A flag refuses a
    // value, so --json=x fails and ValueFailure says that the flag takes none.
    for (const sOption& o : c.options) {
      // Given twice: one value twice is fine, two values are a conflict (seen below).
      CLI::Option* opt = o.values == 1 ? sub->add_option(o.name)->take_all()
                         : o.values == 2
                             ? sub->add_option(o.name)->expected(2)->allow_extra_args(false)
                             : sub->add_flag(o.name)->disable_flag_override();
      own[o.name] = opt;
    }
    // A second pass, since an option can exclude one that is listed after it: in show, --json
    // comes first and names --svg. CLI11 applies the exclusion both ways, so one entry in the
    // table is enough.
    for (const sOption& o : c.options)
      if (o.excludes)
        own[o.name]->excludes(own[o.excludes]);
    // Just the chosen command's options join the global ones, so that FindOption knows each name
    // in the map later. Comparing addresses works because `command` points into the same table.
    if (&c == command)
      options.insert(own.begin(), own.end());
  }
  // CLI11's parse of a vector takes words from its back, so they must be handed over in reverse.
  // It also changes the vector, hence the separate copy.
  std::vector<std::string> reversed(head.rbegin(), head.rend());
  try {
    app.parse(reversed);
  } catch (const CLI::ArgumentMismatch& e) {
    // The two special errors are caught before ParseError, their base class, which would otherwise
    // take them with CLI11's plain text.
    ValueFailure(command, e.what());
  } catch (const CLI::ExcludesError& e) {
    std::string usage = command ? std::string("usage: pxiconf ") + command->usage : std::string();
    throw Failure(kExitUsage, std::string("conflicting options: ") + e.what(), usage);
  } catch (const CLI::ParseError& e) {
    throw Failure(kExitUsage, e.what(), "pxiconf --help lists the commands and options");
  }
  // The first word left over ends the parse with a usage failure, so no command runs with an
  // option it doesn't know.
  for (const std::string& extra : app.remaining()) {
    if (!command)
      throw Failure(kExitUsage, "unknown option " + extra + " before the command",
                    "pxiconf --help lists the commands");
    throw Failure(kExitUsage, "pxiconf " + std::string(command->name) + " has no option " + extra,
                  std::string("usage: pxiconf ") + command->usage +
                      "\nan argument that starts with - goes after --: pxiconf " + command->name +
                      " ... -- " + extra);
  }
  *help = helpFlag->count() > 0;
  *version = versionFlag->count() > 0;
  SetQuiet(quietFlag->count() > 0);
  for (const auto& [name, opt] : options) {
    if (!opt->count())
      continue;
    // Not null: the map holds just the global options and those of `command`, the same two lists
    // that FindOption searches.
    const sOption* o = FindOption(command, name);
    std::vector<std::string> values = o->values ? opt->results() : std::vector<std::string>();
    // `--root a --root a` passes and is cut to the single value a, while `--root a --root b` is a
    // conflict. After this, a command can rely on one value being there.
    if (o->values == 1) {
      for (const std::string& v : values)
        if (v != values.front())
          throw Failure(kExitUsage,
                        name + " is given twice: " + Quote(values.front()) + " and " + Quote(v),
                        std::string("give it once: ") + o->name + " " + o->arg);
      values.resize(1);
    } else if (o->values == 2 && values.size() != 2) {
      throw Failure(kExitUsage, name + " needs two values",
                    std::string("give both: ") + o->name + " " + o->arg);
    }
    // The two global options have fields of their own. The others go into the map by name, a flag
    // with an empty list, so a flag is recognised by its key being present.
    if (name == "--root")
      in->root = values[0];
    else if (name == "--module")
      in->module = values[0];
    else
      in->options[name] = values;
  }
  // Words after "--" follow the earlier arguments unchanged: `set 1 serial -- -X` gives 1, serial,
  // -X. A second "--" among them is kept as an argument.
  in->args = positional;
  if (dashes != words.end())
    in->args.insert(in->args.end(), dashes + 1, words.end());
  return command;
}

}  // namespace

namespace {
// Writes the finished command's output. A reader that has gone away (`pxiconf refresh | head`)
// changes nothing: the command's work is stored by now, and its exit status stands.
int Finish(int code) {
  // Cleared so that an old error can't be mistaken for this one; if the write fails without
  // setting errno, the message says "short write". EPIPE arrives here because main ignores
  // SIGPIPE.
  errno = 0;
  if (WriteOutput() || errno == EPIPE)
    return code;
  // Saved first, since the fprintf that reports it may change errno.
  int error = errno;
  std::fprintf(stderr, "pxiconf: error: cannot write the output: %s\n",
               error ? std::strerror(error) : "short write");
  std::fprintf(stderr, "  what the command stored is stored; run a read-only command to see it\n");
  // A failed write turns success into kExitRefused, but a status the command already set is kept,
  // as it tells more.
  return code == kExitOk ? kExitRefused : code;
}

// The second line of a failure, for the few that bring none: where to read on.
std::string DefaultHint(const Failure& f, const sCommand* command) {
  // `command` is null when the line names no known command, so its name and usage are read just
  // after a check.
  std::string name = command ? command->name : "";
  switch (f.exit) {
    case kExitUsage:
      return command ? std::string("usage: pxiconf ") + command->usage + " (pxiconf help " + name +
                           " tells more)"
                     : std::string("pxiconf --help lists the commands");
    case kExitRoot:
      return "check the system root (pxiconf init DIR makes one)";
    case kExitDatabase:
      return "nothing of this command was stored; run it again, or see docs/pxiconf.md";
    case kExitModule:
      return "build the module (cmake --build --preset native --target koPXIe) or give "
             "--module PATH";
    default:
      return "pxiconf help " + name + " tells more";
  }
}
}  // namespace

int main(int argc, char** argv) {
  // A closed pipe is reported by write() as EPIPE instead of killing the process in the middle
  // of its work.
  signal(SIGPIPE, SIG_IGN);
  std::vector<std::string> words(argv + 1, argv + argc);
  // Looked up before the try block so that a failure thrown while parsing can still name the
  // command and show its usage. The words are cut at "--" just as ParseCommandLine does, so both
  // find the same command.
  const sCommand* command = FindCommand(CommandWord(
      std::vector<std::string>(words.begin(), std::find(words.begin(), words.end(), "--"))));
  try {
    sInvocation in;
    bool help = false, version = false;
    command = ParseCommandLine(words, &in, &help, &version);
    // Checked before the command, so --version works with or without one and wins over --help.
    if (version) {
      std::printf("pxiconf %s\n", PXICONF_VERSION);
      return kExitOk;
    }
    // The same text serves two cases: asked for with --help it goes to stdout with success,
    // otherwise to stderr with the usage status.
    if (!command) {
      PrintUsage(help ? stdout : stderr);
      return help ? kExitOk : kExitUsage;
    }
    // The command itself doesn't run when help is asked for, even if its arguments are wrong in
    // number or value.
    if (help) {
      PrintHelp(*command);
      return kExitOk;
    }
    int code = command->run(in);
    // A command can record a failure and still return. Throwing it here gives it the same report
    // as a direct one, and its exit status replaces `code`.
    if (const Failure* deferred = DeferredFailure())
      throw *deferred;
    return Finish(code);
  } catch (const Failure& f) {
    // Output made before the failure is written ahead of the error message. The result is not
    // checked, since the command already ends with an error.
    WriteOutput();
    std::fprintf(stderr, "pxiconf%s%s: %s: %s\n", command ? " " : "", command ? command->name : "",
                 Coloured("error", "1;31", ColourFor(STDERR_FILENO)).c_str(), f.what());
    std::string hint = f.hint.empty() ? DefaultHint(f, command) : f.hint;
    size_t pos = 0;
    // Indents each further line of a hint by two spaces, like the first. "a\nb" has its newline at
    // 1 and pos moves on to 4, the b; without that step the same newline would be found again
    // without end.
    while ((pos = hint.find('\n', pos)) != std::string::npos) {
      hint.replace(pos, 1, "\n  ");
      pos += 3;
    }
    std::fprintf(stderr, "  %s\n", hint.c_str());
    // Each Failure carries its own exit status, which scripts see unchanged.
    return f.exit;
  } catch (const std::exception& e) {
    // Exceptions other than Failure end here. They carry no hint or status of their own, so the
    // text is fixed and the status is kExitDatabase.
    WriteOutput();
    std::fprintf(stderr, "pxiconf: internal error: %s\n", e.what());
    std::fprintf(stderr, "  nothing of this command was stored; please report it\n");
    return kExitDatabase;
  }
}
