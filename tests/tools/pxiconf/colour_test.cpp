// Colour on a terminal only, and never with NO_COLOR: pxiconf run on a pseudo-terminal.
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tools/pxiconf/pxiconf_fixture.h"

namespace {

using namespace pxiconftest;

// Runs pxiconf with `args` on a pseudo-terminal (standard output and error both), with the
// environment assignments `env`; what the terminal showed.
std::string OnTerminal(const std::vector<std::string>& args, const std::vector<std::string>& env) {
  int master = -1;
  pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
  if (pid == 0) {
    unsetenv("NO_COLOR");
    for (const std::string& e : env)
      putenv(const_cast<char*>(e.c_str()));
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(PXICONF_EXE));
    for (const std::string& a : args)
      argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(PXICONF_EXE, argv.data());
    _exit(127);
  }
  std::string shown;
  char buffer[4096];
  for (;;) {
    ssize_t n = read(master, buffer, sizeof buffer);
    if (n <= 0)
      break;  // EIO once the child has closed its side
    shown.append(buffer, static_cast<size_t>(n));
  }
  close(master);
  int status = 0;
  waitpid(pid, &status, 0);
  return shown;
}

TEST_F(PxiconfTest, ColourOnlyOnATerminalAndNeverWithNoColor) {
  std::string root = Init("pxie-embedded");
  std::string faulty = dir_ + "/faulty";
  fs::copy(PXICONF_TEST_SAMPLES "/faulty", faulty, fs::copy_options::recursive);
  const std::string kGreen = "\033[32m", kWarning = "\033[1;33mwarning\033[0m";

  std::string refresh = OnTerminal({"--root", root, "refresh", "--brief"}, {"TERM=xterm"});
  EXPECT_TRUE(Contains(refresh, kGreen + "+ PXI system {")) << refresh;
  // The summary line is plain.
  EXPECT_TRUE(Contains(refresh, "\nrefresh: ") || refresh.rfind("refresh: ", 0) == 0) << refresh;

  std::string lint = OnTerminal({"--root", faulty, "lint"}, {"TERM=xterm"});
  EXPECT_TRUE(Contains(lint, "c/Windows/pxisys.ini:2: " + kWarning + ": ChassisList")) << lint;

  for (const char* off : {"NO_COLOR=1", "TERM=dumb"}) {
    SCOPED_TRACE(off);
    std::string plain = OnTerminal({"--root", faulty, "lint"}, {"TERM=xterm", off});
    EXPECT_FALSE(Contains(plain, "\033[")) << plain;
    EXPECT_TRUE(Contains(plain, "c/Windows/pxisys.ini:2: warning: ChassisList")) << plain;
  }
  // Not a terminal: no colour, whatever the terminal type.
  Result piped = Run({"--root", faulty, "lint"}, {"TERM=xterm"});
  EXPECT_FALSE(Contains(piped.out + piped.err, "\033["));
  // An empty NO_COLOR does not switch colour off.
  std::string empty = OnTerminal({"--root", faulty, "lint"}, {"TERM=xterm", "NO_COLOR="});
  EXPECT_TRUE(Contains(empty, kWarning)) << empty;
}

}  // namespace
