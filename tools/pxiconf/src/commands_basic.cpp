// demo, init, samples, refresh, show, ident.
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "codes.h"
#include "commands.h"
#include "common.h"
#include "diff.h"
#include "root.h"
#include "show.h"

namespace fs = std::filesystem;

namespace pxiconf {

namespace {

void ExpectArgs(const sInvocation& in, size_t min, size_t max, const char* usage) {
  if (in.args.size() < min || in.args.size() > max)
    throw Failure(
        kExitUsage,
        in.args.size() < min ? "missing argument" : "too many arguments: " + in.args.back(),
        std::string("usage: pxiconf ") + usage);
}

std::string NewLines(const std::string& before, const std::string& after) {
  return after.compare(0, before.size(), before) == 0 ? after.substr(before.size()) : after;
}

// Runs the refresh and prints the changes; the database is written back afterwards.
void RefreshAndReport(Session& s, const sInvocation& in, bool brief, bool withDetails) {
  std::vector<zvshost::Object> before = Snapshot(s.db());
  std::string journal = s.JournalText();
  std::string ident = s.IdentText();
  s.StartModule(in.module);
  HRESULT hr = s.expert()->Refresh(s.host().configuration(), 0);
  std::vector<zvshost::Object> after = Snapshot(s.db());
  sDiffSummary summary;
  std::string diff = DiffText(before, after, s.db().schema(), brief, &summary);
  Print("refresh: %s; the expert answered %s\n", SummaryText(summary).c_str(),
        CodeText(hr).c_str());
  if (withDetails)
    PrintText(diff);
  std::string identDiff = TextDiff(ident, s.IdentText());
  if (!identDiff.empty()) {
    if (withDetails) {
      Print("pxiident.ini changed:\n");
      PrintText(identDiff);
    } else {
      Print("pxiident.ini changed (pxiconf ident shows it)\n");
    }
  }
  if (in.Has("--journal")) {
    Print("calls of the PXI libraries:\n");
    for (const std::string& line : SplitLines(NewLines(journal, s.JournalText())))
      Print("  %s\n", line.c_str());
  }
  s.Save(after);
}

}  // namespace

int CmdSamples(const sInvocation& in) {
  ExpectArgs(in, 0, 0, "samples");
  std::vector<sSample> samples = ListSamples();
  if (samples.empty())
    throw Failure(kExitRoot, "no samples in " + SamplesDir(),
                  "set PXICONF_SAMPLES to the samples folder of the source tree");
  std::string def = DefaultSampleName();
  for (const sSample& s : samples)
    Print("%-24s %s%s\n", s.name.c_str(), s.summary.c_str(), s.name == def ? " (default)" : "");
  return kExitOk;
}

int CmdInit(const sInvocation& in) {
  ExpectArgs(in, 1, 1, "init DIR [--sample NAME]");
  std::string sample = in.Value("--sample", DefaultSampleName());
  MakeSystemRoot(sample, in.args[0]);
  Print("made the system root %s from the sample %s\n", in.args[0].c_str(), sample.c_str());
  Print("next: pxiconf --root %s refresh\n", in.args[0].c_str());
  return kExitOk;
}

int CmdDemo(const sInvocation& in) {
  ExpectArgs(in, 0, 1, "demo [DIR] [--sample NAME]");
  std::string dir;
  if (!in.args.empty()) {
    dir = in.args[0];
  } else {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/pxiconf-demo-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (!mkdtemp(buffer.data()))
      throw Failure(kExitRoot, "cannot make a folder for the demo in " + pattern,
                    "give one: pxiconf demo DIR");
    dir = buffer.data();
  }
  std::string sample = in.Value("--sample", DefaultSampleName());
  if (sample.empty())
    throw Failure(kExitRoot, "no samples in " + SamplesDir(),
                  "set PXICONF_SAMPLES to the samples folder of the source tree");
  MakeSystemRoot(sample, dir);
  std::string root = ResolveRoot(dir);
  Print("system root %s (from the sample %s)\n", root.c_str(), sample.c_str());
  {
    Session s(root, true);
    RefreshAndReport(s, in, true, false);
  }
  Session s(root, false);
  Print("\n%s", ShowText(BuildSystemView(s.db())).c_str());
  Print(
      "\nnext, for example:\n"
      "  pxiconf --root %s show --svg %s/pictures\n"
      "  pxiconf --root %s ident\n"
      "  pxiconf --root %s lint\n",
      root.c_str(), root.c_str(), root.c_str(), root.c_str());
  return kExitOk;
}

int CmdRefresh(const sInvocation& in) {
  ExpectArgs(in, 0, 0, "refresh [--brief] [--journal]");
  Session s(ResolveRoot(in.root), true);
  RefreshAndReport(s, in, in.Has("--brief"), true);
  return kExitOk;
}

int CmdShow(const sInvocation& in) {
  ExpectArgs(in, 0, 0, "show [--json | --svg DIR]");
  Session s(ResolveRoot(in.root), false);
  sSystemView view = BuildSystemView(s.db());
  if (in.Has("--json")) {
    PrintText(ShowJson(view));
    return kExitOk;
  }
  if (in.Has("--svg")) {
    std::string dir = in.Value("--svg");
    std::error_code ec;
    fs::create_directories(dir, ec);
    for (const auto& [name, text] : ShowSvg(view)) {
      std::string path = dir + "/" + name;
      if (!WriteFileText(path, text))
        throw Failure(kExitRoot, "cannot write " + path, "check that the folder is writable");
      Print("wrote %s\n", path.c_str());
    }
    return kExitOk;
  }
  PrintText(ShowText(view));
  return kExitOk;
}

int CmdIdent(const sInvocation& in) {
  ExpectArgs(in, 0, 0, "ident");
  Session s(ResolveRoot(in.root), false);
  std::string path = s.IdentPath();
  std::string text;
  if (!ReadFileText(path, &text))
    throw Failure(kExitRefused,
                  "there is no pxiident.ini yet (" + RootRelative(s.root(), path) + ")",
                  "the expert writes it during a refresh: pxiconf refresh");
  Print("; %s\n", RootRelative(s.root(), path).c_str());
  for (const std::string& line : SplitLines(text))
    Print("%s\n", line.c_str());
  return kExitOk;
}

}  // namespace pxiconf
