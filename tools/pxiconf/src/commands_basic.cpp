// demo, init, samples, refresh, show, ident.
#include <errno.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "args.h"
#include "codes.h"
#include "commands.h"
#include "common.h"
#include "diff.h"
#include "report_json.h"
#include "root.h"
#include "show.h"
#include "show_slots.h"

namespace fs = std::filesystem;

namespace pxiconf {

namespace {

// The folder that init or demo makes: DIR, or the one --root names; both must agree.
std::string FolderToMake(const sInvocation& in, const char* usage) {
  // With no DIR the result is --root, which may be empty. For demo an empty result means a new
  // temporary folder, while init demands DIR when --root is absent.
  if (in.args.empty())
    return in.root;
  // Both names are made absolute and normalized first, so "x" and "./x" agree. The comparison is
  // on the text of the paths; symbolic links are not resolved.
  if (!in.root.empty() &&
      fs::absolute(in.root).lexically_normal() != fs::absolute(in.args[0]).lexically_normal())
    throw Failure(kExitUsage,
                  "two folders for the new system root: " + in.args[0] + " and --root " + in.root,
                  std::string("give it once: pxiconf ") + usage);
  return in.args[0];
}

// Removes what a failed demo made: the folder, or what it put into a folder that was empty. A
// folder that held anything before is never touched.
class DemoCleanup {
 public:
  // `made`: the demo has just made the folder itself.
  DemoCleanup(const std::string& dir, bool made) : dir_(dir) {
    std::error_code ec;
    // When the demo made the folder itself, its existence says nothing about earlier contents, so
    // it counts as not existing before and is removed whole on failure.
    existed_ = !made && fs::exists(dir, ec);
    // Clearing dir_ disarms the cleanup. That happens for a path that is not a directory, for a
    // folder with contents, and when the file system could not answer; the last test of ec catches
    // an error from the two calls just before it.
    if (ec || (existed_ && !(fs::is_directory(dir, ec) && fs::is_empty(dir, ec))) || ec)
      dir_.clear();
  }
  // Runs on normal exit and while an exception unwinds CmdDemo. It acts only if Keep was not
  // called and the constructor left dir_ set.
  ~DemoCleanup() {
    if (dir_.empty())
      return;
    std::error_code ec;
    if (!existed_) {
      fs::remove_all(dir_, ec);
      Print("the demo failed: removed %s again\n", dir_.c_str());
      return;
    }
    // The folder was there before the demo, so only its entries are deleted and the folder itself
    // stays.
    for (const fs::directory_entry& e : fs::directory_iterator(dir_, ec))
      fs::remove_all(e.path(), ec);
    Print("the demo failed: emptied %s again\n", dir_.c_str());
  }
  void Keep() { dir_.clear(); }

 private:
  // Empty means that there is nothing to clean up.
  std::string dir_;
  bool existed_ = false;
};

// Relies on the journal growing at its end: "a\n" followed by "a\nb\n" gives "b\n". If the old
// text is no longer the beginning of the new one, the whole new text is returned.
std::string NewLines(const std::string& before, const std::string& after) {
  return after.compare(0, before.size(), before) == 0 ? after.substr(before.size()) : after;
}

// Runs the refresh and prints the changes; the database is written back afterwards.
void RefreshAndReport(Session& s, const sInvocation& in, bool brief, bool withDetails) {
  // The three starting states must be read before StartModule and Refresh, because each later
  // difference is measured against them.
  std::vector<zvshost::Object> before = Snapshot(s.db());
  std::string journal = s.JournalText();
  std::string ident = s.IdentText();
  s.StartModule(in.module);
  HRESULT hr = s.expert()->Refresh(s.host().configuration(), 0);
  std::vector<zvshost::Object> after = Snapshot(s.db());
  // Saved before either form of output and whatever hr says; the expert's answer is reported but
  // does not decide what is stored.
  s.Save(after);
  if (in.Has("--json")) {
    sDiffSummary summary;
    std::vector<sObjectChange> changes = CompareObjects(before, after, s.db().schema(), &summary);
    std::string identAfter = s.IdentText();
    Json doc;
    doc["format"] = "pxiconf.refresh/1";
    doc["result"] = CodeJson(hr);
    doc["summary"] = {{"added", summary.added},
                      {"removed", summary.removed},
                      {"changed", summary.changed},
                      {"rebuilt", summary.rebuilt}};
    doc["objects"] = ChangesJson(changes, brief);
    doc["pxiident"] = {{"file", RootRelative(s.root(), s.IdentPath())},
                       {"changed", identAfter != ident},
                       {"diff", TextDiff(ident, identAfter)}};
    if (in.Has("--journal"))
      doc["journal"] = SplitLines(NewLines(journal, s.JournalText()));
    PrintText(JsonText(doc));
    return;
  }
  // Set only after the JSON branch has returned, so the diff style applies to the text report
  // alone.
  SetOutputStyle(eOutputStyle::kDiff);
  sDiffSummary summary;
  std::string diff = DiffText(before, after, s.db().schema(), brief, &summary);
  Print("refresh: %s; the expert answered %s\n", SummaryText(summary).c_str(),
        CodeText(hr).c_str());
  // The demo passes false here and gets only the summary line and a pointer to the ident command.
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
  // DIR is required only when --root does not already name the folder.
  ExpectArgs(in, in.root.empty() ? 1 : 0, 1, "init DIR [--sample NAME]");
  std::string dir = FolderToMake(in, "init DIR [--sample NAME]");
  std::string sample = in.Value("--sample", DefaultSampleName());
  MakeSystemRoot(sample, dir);
  Print("made the system root %s from the sample %s\n", dir.c_str(), sample.c_str());
  Print("next: pxiconf --root %s refresh\n", dir.c_str());
  return kExitOk;
}

// Makes a root from a sample, refreshes it and shows the result. From the moment the cleanup
// object exists, an exception in any later step undoes what was put into the folder.
int CmdDemo(const sInvocation& in) {
  ExpectArgs(in, 0, 1, "demo [DIR] [--sample NAME]");
  std::string dir = FolderToMake(in, "demo [DIR] [--sample NAME]");
  // Declared before the sessions, so it is destroyed after them and the folder is removed only
  // once they are gone.
  std::unique_ptr<DemoCleanup> cleanup;
  if (!dir.empty()) {
    // Must be constructed before MakeSystemRoot writes anything, since the constructor looks at
    // whether the folder is empty.
    cleanup = std::make_unique<DemoCleanup>(dir, false);
  } else {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/pxiconf-demo-XXXXXX";
    // mkdtemp replaces the X characters in place, so it needs a writable, null-terminated buffer
    // rather than the string's c_str().
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (!mkdtemp(buffer.data()))
      throw Failure(kExitRoot, "cannot make a folder for the demo in " + pattern,
                    "give one: pxiconf demo DIR");
    dir = buffer.data();
    cleanup = std::make_unique<DemoCleanup>(dir, true);
  }
  std::string sample = in.Value("--sample", DefaultSampleName());
  if (sample.empty())
    throw Failure(kExitRoot, "no samples in " + SamplesDir(),
                  "set PXICONF_SAMPLES to the samples folder of the source tree");
  MakeSystemRoot(sample, dir);
  std::string root = ResolveRoot(dir);
  Print("system root %s (from the sample %s)\n", root.c_str(), sample.c_str());
  {
    // This session ends with the inner block, before the second one opens the same root. The view
    // shown afterwards therefore comes from a freshly opened session and not from the objects the
    // refresh left in memory.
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
  // Comes after the last step that can fail; an exception before this line still removes the
  // demo's files.
  cleanup->Keep();
  return kExitOk;
}

int CmdRefresh(const sInvocation& in) {
  ExpectArgs(in, 0, 0, "refresh [--brief] [--journal] [--json]");
  Session s(WritableRoot(in.root), true);
  RefreshAndReport(s, in, in.Has("--brief"), true);
  return kExitOk;
}

int CmdShow(const sInvocation& in) {
  ExpectArgs(in, 0, 0, "show [--json | --svg DIR]");
  // With an empty folder name the paths below would become "/" plus the picture's name, at the top
  // of the file system.
  if (in.Has("--svg") && in.Value("--svg").empty())
    throw Failure(kExitUsage, "--svg needs a folder, not an empty name",
                  "give the folder for the pictures: --svg DIR (. for this one)");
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
    if (ec)
      throw Failure(kExitUsage, "cannot make the folder " + dir + ": " + ec.message(),
                    "give --svg a folder that can be made or written");
    for (const auto& [name, text] : ShowSvg(view)) {
      std::string path = dir + "/" + name;
      // Cleared so that an old errno is not blamed for this failure. If it is still 0 after a
      // failed write, the message falls back to "write error".
      errno = 0;
      if (!WriteFileText(path, text))
        throw Failure(kExitUsage,
                      "cannot write " + path + ": " +
                          (errno ? std::strerror(errno) : std::string("write error")),
                      "give --svg a folder that can be written");
      Print("wrote %s\n", path.c_str());
    }
    return kExitOk;
  }
  PrintText(ShowText(view));
  PrintText(ShowSysfsSlots(s.root(), view));
  return kExitOk;
}

int CmdIdent(const sInvocation& in) {
  ExpectArgs(in, 0, 0, "ident [--json]");
  Session s(ResolveRoot(in.root), false);
  std::string path = s.IdentPath();
  std::string text;
  if (!ReadFileText(path, &text))
    throw Failure(kExitRefused,
                  "there is no pxiident.ini yet (" + RootRelative(s.root(), path) + ")",
                  "the expert writes it during a refresh: pxiconf refresh");
  if (in.Has("--json")) {
    PrintText(JsonText(IdentJson(RootRelative(s.root(), path), text)));
    return kExitOk;
  }
  // The semicolon makes the heading an INI comment, so the output still reads as an INI file.
  Print("; %s\n", RootRelative(s.root(), path).c_str());
  for (const std::string& line : SplitLines(text))
    Print("%s\n", line.c_str());
  return kExitOk;
}

}  // namespace pxiconf
