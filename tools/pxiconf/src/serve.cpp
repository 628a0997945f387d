// pxiconf serve: the system root in a local web page (docs/pxiconf.md, "serve").
//
// The server answers on 127.0.0.1 only. Every request under /api/ carries the per-run token (the
// header X-Pxiconf-Token) and names this server as its Host; a request that is not a GET must also
// come from the page's own origin. What the page shows and changes is what pxiconf's own commands
// print: each request runs this program as the command line would (show --json, lint --json,
// set ...), so that the page and the command line never disagree, and a command's failure reaches
// the page with the message and advice that the command line prints.
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <httplib.h>
// The resolver's headers that httplib brings define DELETE, as the Win32 headers of the host do.
#undef DELETE

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <thread>

#include "kopxistack/stand_in.h"
#include "args.h"
#include "commands.h"
#include "common.h"
#include "files/pxi_paths.h"
#include "json_out.h"
#include "root.h"
#include "root_lock.h"
#include "serve_web.h"

extern char** environ;

namespace fs = std::filesystem;

namespace pxiconf {

namespace {

constexpr const char kTokenHeader[] = "X-Pxiconf-Token";
// The largest request body the page sends (an edit), and the largest file it shows.
constexpr size_t kMaxRequestBytes = 64 * 1024;
constexpr uintmax_t kMaxFileBytes = 4 * 1024 * 1024;

// 32 random bytes from /dev/urandom as 64 hexadecimal digits.
std::string NewToken() {
  unsigned char bytes[32];
  size_t got = 0;
  int fd = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
  while (fd >= 0 && got < sizeof bytes) {
    ssize_t n = read(fd, bytes + got, sizeof bytes - got);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      break;
    got += static_cast<size_t>(n);
  }
  if (fd >= 0)
    close(fd);
  if (got != sizeof bytes)
    throw Failure(kExitRefused, "cannot read /dev/urandom for the page's token",
                  "pxiconf serve needs /dev/urandom to make the token that guards the page");
  static const char digits[] = "0123456789abcdef";
  std::string token;
  for (unsigned char b : bytes) {
    token += digits[b >> 4];
    token += digits[b & 15];
  }
  return token;
}

// Compares every byte whatever the others are, so that the time taken tells nothing about how
// much of a guessed token was right.
bool SameToken(const std::string& given, const std::string& token) {
  unsigned diff = given.size() != token.size() ? 1u : 0u;
  for (size_t i = 0; i < token.size(); ++i) {
    unsigned char g = i < given.size() ? static_cast<unsigned char>(given[i]) : 0;
    diff |= g ^ static_cast<unsigned char>(token[i]);
  }
  return diff == 0;
}

// A failure as the command line prints it: "pxiconf set: error: ...", then the advice indented.
std::string FailureText(const std::string& command, const Failure& f) {
  std::string text = "pxiconf " + command + ": error: " + f.what() + "\n";
  std::string hint = f.hint;
  size_t start = 0;
  while (start < hint.size()) {
    size_t end = hint.find('\n', start);
    text += "  " + hint.substr(start, end == std::string::npos ? std::string::npos : end - start) +
            "\n";
    start = end == std::string::npos ? hint.size() : end + 1;
  }
  return text;
}

// A word of a command line as a shell reads it back: in single quotes unless it needs none.
std::string ShellWord(const std::string& word) {
  bool plain = !word.empty();
  for (char c : word)
    plain &= (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
             std::strchr("@%+=:,./_-", c) != nullptr;
  if (plain)
    return word;
  std::string out = "'";
  for (char c : word)
    out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

struct sRun {
  int exit = -1;  // the exit status, or -1 when a signal ended the command
  std::string out, err;
};

// Runs this program as `pxiconf --root ROOT [--module M] ARGS...`, without colour, in a process
// group of its own (so that a Ctrl-C that ends the server lets a running edit finish), and
// collects what it printed.
class CommandRunner {
 public:
  CommandRunner(std::string root, std::string module) : root_(std::move(root)), module_(module) {
    char self[4096];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0)
      throw Failure(kExitRefused, "cannot find this program (/proc/self/exe)",
                    "pxiconf serve runs pxiconf's commands with the program itself");
    exe_.assign(self, static_cast<size_t>(n));
    for (char** e = environ; *e; ++e)
      if (std::strncmp(*e, "NO_COLOR=", 9) != 0)
        env_.push_back(*e);
    env_.push_back("NO_COLOR=1");
  }

  const std::string& root() const { return root_; }

  sRun Run(const std::vector<std::string>& args) const {
    std::vector<std::string> words = {exe_, "--root", root_};
    if (!module_.empty())
      words.insert(words.end(), {"--module", module_});
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv, envp;
    for (const std::string& w : words)
      argv.push_back(const_cast<char*>(w.c_str()));
    argv.push_back(nullptr);
    for (const std::string& e : env_)
      envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    sRun run;
    int out[2], err[2];
    if (pipe2(out, O_CLOEXEC) != 0)
      return Broken(std::strerror(errno));
    if (pipe2(err, O_CLOEXEC) != 0) {
      close(out[0]);
      close(out[1]);
      return Broken(std::strerror(errno));
    }
    pid_t pid = fork();
    if (pid == 0) {
      // Only what may run between fork and exec in a program with threads.
      sigset_t none;
      sigemptyset(&none);
      sigprocmask(SIG_SETMASK, &none, nullptr);
      setpgid(0, 0);
      dup2(out[1], STDOUT_FILENO);
      dup2(err[1], STDERR_FILENO);
      int devnull = open("/dev/null", O_RDONLY);
      if (devnull >= 0)
        dup2(devnull, STDIN_FILENO);
      execve(argv[0], argv.data(), envp.data());
      _exit(127);
    }
    close(out[1]);
    close(err[1]);
    if (pid < 0) {
      close(out[0]);
      close(err[0]);
      return Broken(std::strerror(errno));
    }
    Collect(out[0], err[0], &run);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    run.exit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (run.exit == 127 && run.err.empty())
      run.err = "pxiconf serve: error: cannot run " + exe_ + "\n";
    return run;
  }

 private:
  static sRun Broken(const char* why) {
    sRun run;
    run.err = std::string("pxiconf serve: error: cannot start the command: ") + why + "\n";
    return run;
  }
  // Reads both pipes to their ends (closes them).
  static void Collect(int outFd, int errFd, sRun* run) {
    struct pollfd fds[2] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}};
    std::string* into[2] = {&run->out, &run->err};
    int open = 2;
    while (open > 0) {
      if (poll(fds, 2, -1) < 0) {
        if (errno == EINTR)
          continue;
        break;
      }
      for (int k = 0; k < 2; ++k) {
        if (fds[k].fd < 0 || !(fds[k].revents & (POLLIN | POLLHUP | POLLERR)))
          continue;
        char buffer[16384];
        ssize_t n = read(fds[k].fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
          continue;
        if (n <= 0) {
          close(fds[k].fd);
          fds[k].fd = -1;
          --open;
          continue;
        }
        into[k]->append(buffer, static_cast<size_t>(n));
      }
    }
    for (const struct pollfd& p : fds)
      if (p.fd >= 0)
        close(p.fd);
  }

  std::string root_, module_, exe_;
  std::vector<std::string> env_;
};

// The options that the page may give each command it runs, with the number of values of each.
struct sRunnable {
  const char* command;
  std::vector<std::pair<std::string, int>> options;
};
const std::vector<sRunnable>& Runnable() {
  static const std::vector<sRunnable> kRunnable = {
      {"refresh", {}},
      {"set", {{"--force", 0}, {"--no-refresh", 0}}},
      {"reserve", {{"--no-refresh", 0}}},
      {"route", {{"--no-refresh", 0}}},
      {"send", {{"--object", 1}, {"--values", 2}, {"--no-refresh", 0}}},
  };
  return kRunnable;
}

// A fingerprint of a file: whether it is there, its size, modification time and inode.
std::string FileStamp(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0)
    return "-";
  return std::to_string(st.st_size) + ":" + std::to_string(st.st_mtim.tv_sec) + "." +
         std::to_string(st.st_mtim.tv_nsec) + ":" + std::to_string(st.st_ino);
}

// The file change counter in the header of an SQLite database (bytes 24 to 27, big-endian),
// which every transaction that writes the file moves on. False when there is no database.
bool DatabaseChangeCounter(const std::string& path, uint32_t* counter) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return false;
  unsigned char header[28];
  bool ok = pread(fd, header, sizeof header, 0) == static_cast<ssize_t>(sizeof header);
  close(fd);
  if (ok)
    *counter = (uint32_t(header[24]) << 24) | (uint32_t(header[25]) << 16) |
               (uint32_t(header[26]) << 8) | uint32_t(header[27]);
  return ok;
}

const char* ContentType(const std::string& path) {
  auto ends = [&](const char* suffix) {
    size_t n = std::strlen(suffix);
    return path.size() >= n && path.compare(path.size() - n, n, suffix) == 0;
  };
  if (ends(".html"))
    return "text/html; charset=utf-8";
  if (ends(".js"))
    return "text/javascript; charset=utf-8";
  if (ends(".css"))
    return "text/css; charset=utf-8";
  if (ends(".svg"))
    return "image/svg+xml";
  if (ends(".png"))
    return "image/png";
  return "application/octet-stream";
}

class Server {
 public:
  Server(CommandRunner runner, std::string token)
      : runner_(std::move(runner)), token_(std::move(token)) {
    const std::string& root = runner_.root();
    databasePath_ = root + "/" + kDatabaseFile;
    identPath_ = HostPathOf(root, GetPxiIdentIniPath());
    hardwarePath_ = HostPathOf(root, kopxistack::kProfilePath);
    rootReal_ = fs::weakly_canonical(root).string();
  }

  httplib::Server& http() { return http_; }

  // Binds 127.0.0.1:`port` (0: a free port); the port, or -1.
  int Bind(int port) {
    Routes();
    if (port == 0)
      port_ = http_.bind_to_any_port("127.0.0.1");
    else
      port_ = http_.bind_to_port("127.0.0.1", port) ? port : -1;
    return port_;
  }

  std::string Url() const {
    return "http://127.0.0.1:" + std::to_string(port_) + "/?token=" + token_;
  }

 private:
  using Request = httplib::Request;
  using Response = httplib::Response;

  static void Send(Response& res, int status, const Json& doc) {
    res.status = status;
    res.set_content(JsonText(doc), "application/json");
  }
  // An answer that is not the command's output: what went wrong, worded as the command line
  // words it.
  static void Refuse(Response& res, int status, const std::string& message, int exit = -1,
                     bool busy = false) {
    Json doc;
    doc["format"] = "pxiconf.serve.error/1";
    doc["status"] = status;
    doc["exit"] = exit < 0 ? Json(nullptr) : Json(exit);
    doc["busy"] = busy;
    doc["message"] = message;
    Send(res, status, doc);
  }

  bool HostAllowed(const Request& req) const {
    std::string host = req.get_header_value("Host");
    std::string port = ":" + std::to_string(port_);
    return host == "127.0.0.1" + port || host == "localhost" + port;
  }
  bool OriginAllowed(const Request& req) const {
    if (!req.has_header("Origin"))
      return true;  // not sent by a browser's page: a program that holds the token
    std::string origin = req.get_header_value("Origin");
    std::string port = ":" + std::to_string(port_);
    return origin == "http://127.0.0.1" + port || origin == "http://localhost" + port;
  }

  httplib::Server::HandlerResponse Guard(const Request& req, Response& res) const {
    // The page is not to be framed by other sites, nor to tell them its address (the token).
    res.set_header("Cache-Control", "no-store");
    res.set_header("Referrer-Policy", "no-referrer");
    res.set_header("X-Content-Type-Options", "nosniff");
    res.set_header("X-Frame-Options", "DENY");
    res.set_header("Content-Security-Policy",
                   "default-src 'self'; img-src 'self' blob: data:; style-src 'self'; "
                   "script-src 'self'; frame-ancestors 'none'");
    if (!HostAllowed(req)) {
      // A name that merely points at this computer (DNS rebinding) is another site.
      Refuse(res, 421,
             "pxiconf serve: error: the request names the host " +
                 Quote(req.get_header_value("Host")) +
                 ", not this server\n  open the URL that "
                 "pxiconf serve printed (127.0.0.1 or localhost with its port)\n");
      return httplib::Server::HandlerResponse::Handled;
    }
    if (req.method != "GET" && req.method != "HEAD" && !OriginAllowed(req)) {
      Refuse(res, 403,
             "pxiconf serve: error: the request comes from another site (" +
                 Quote(req.get_header_value("Origin")) +
                 ")\n  only the page of this server may change the system root\n");
      return httplib::Server::HandlerResponse::Handled;
    }
    if (req.path.rfind("/api/", 0) == 0 && !SameToken(req.get_header_value(kTokenHeader), token_)) {
      Refuse(res, 403,
             std::string("pxiconf serve: error: the request has no valid token\n  open the URL "
                         "that pxiconf serve printed: the page takes the token from it\n"));
      return httplib::Server::HandlerResponse::Handled;
    }
    return httplib::Server::HandlerResponse::Unhandled;
  }

  // The output of a command that prints JSON; its failure as the command line reports it.
  // `refusedIsOutput`: exit status 1 still comes with the document (lint's findings).
  // A refusal (exit 1) is the command's output when `refusedIsOutput`; with `refusedIsMissing`
  // it says that what was asked for is not there yet (404); otherwise a failure (500).
  void FromCommand(Response& res, const std::vector<std::string>& args, bool refusedIsOutput,
                   bool refusedIsMissing = false) {
    sRun run = runner_.Run(args);
    if ((run.exit == 0 || (refusedIsOutput && run.exit == 1)) && !run.out.empty()) {
      res.status = 200;
      res.set_content(run.out, "application/json");
      return;
    }
    const int status = refusedIsMissing && run.exit == 1 ? 404 : 500;
    Refuse(res, status, !run.err.empty() ? run.err : "pxiconf " + args[0] + ": failed\n", run.exit);
  }

  Json StateJson() const {
    Json doc;
    doc["format"] = "pxiconf.serve.state/1";
    doc["root"] = runner_.root();
    uint32_t counter = 0;
    bool database = DatabaseChangeCounter(databasePath_, &counter);
    doc["changeCounter"] = database ? Json(counter) : Json(nullptr);
    std::string stamp = std::to_string(counter) + "|" + FileStamp(databasePath_) + "|" +
                        FileStamp(identPath_) + "|" + FileStamp(hardwarePath_);
    char hex[24];
    std::snprintf(hex, sizeof hex, "%016zx", std::hash<std::string>()(stamp));
    doc["fingerprint"] = hex;
    doc["busy"] = RootLockedByAnother(runner_.root());
    return doc;
  }

  void Pictures(Response& res) {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/pxiconf-serve-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (!mkdtemp(buffer.data())) {
      Refuse(res, 500,
             "pxiconf serve: error: cannot make a folder for the pictures in " + pattern + "\n");
      return;
    }
    std::string dir = buffer.data();
    sRun run = runner_.Run({"show", "--svg", dir});
    Json pictures = Json::array();
    // In the order the command wrote them ("wrote DIR/chassis-1.svg").
    for (const std::string& line : SplitLines(run.out)) {
      std::string prefix = "wrote " + dir + "/";
      std::string text;
      if (line.rfind(prefix, 0) == 0 && ReadFileText(line.substr(6), &text))
        pictures.push_back({{"name", line.substr(prefix.size())}, {"svg", text}});
    }
    std::error_code ec;
    fs::remove_all(dir, ec);
    if (run.exit != 0) {
      Refuse(res, 500, !run.err.empty() ? run.err : "pxiconf show: failed\n", run.exit);
      return;
    }
    Json doc;
    doc["format"] = "pxiconf.serve.svg/1";
    doc["pictures"] = pictures;
    Send(res, 200, doc);
  }

  // A file of the system root (the files of lint's findings, pxiident.ini), by its path relative
  // to the root; nothing outside the root.
  void File(const Request& req, Response& res) const {
    std::string rel = req.get_param_value("path");
    std::error_code ec;
    fs::path real = fs::weakly_canonical(fs::path(runner_.root()) / rel, ec);
    std::string path = real.string();
    bool inside = !ec && !rel.empty() && path.size() > rootReal_.size() &&
                  path.compare(0, rootReal_.size(), rootReal_) == 0 &&
                  path[rootReal_.size()] == '/';
    std::string text;
    if (!inside || !fs::is_regular_file(real, ec) || fs::file_size(real, ec) > kMaxFileBytes ||
        !ReadFileText(path, &text)) {
      Refuse(res, 404,
             "pxiconf serve: error: the system root has no file " + Quote(rel) +
                 " that the page may show\n");
      return;
    }
    Json doc;
    doc["format"] = "pxiconf.serve.file/1";
    doc["path"] = rel;
    doc["lines"] = SplitLines(text);
    Send(res, 200, doc);
  }

  // POST /api/run {"command": "set", "args": [...], "options": {"--force": true, ...}}: the
  // command as the command line runs it, and what it printed.
  void RunCommand(const Request& req, Response& res) {
    Json body = Json::parse(req.body, nullptr, false);
    auto bad = [&](const std::string& what) {
      Refuse(res, 400, "pxiconf serve: error: " + what + "\n");
    };
    if (body.is_discarded() || !body.is_object() || !body.contains("command") ||
        !body["command"].is_string())
      return bad("the request names no command ({\"command\": ..., \"args\": [...]})");
    std::string command = body["command"].get<std::string>();
    const sRunnable* runnable = nullptr;
    for (const sRunnable& r : Runnable())
      if (command == r.command)
        runnable = &r;
    if (!runnable)
      return bad("the page runs refresh, set, reserve, route and send, not " + Quote(command));
    std::vector<std::string> words = {command};
    if (body.contains("options")) {
      if (!body["options"].is_object())
        return bad("options must be an object");
      for (const auto& [name, value] : body["options"].items()) {
        int values = -1;
        for (const auto& [option, count] : runnable->options)
          if (name == option)
            values = count;
        if (values < 0)
          return bad("pxiconf " + command + " has no option " + name);
        if (values == 0) {
          if (!value.is_boolean())
            return bad(name + " is true or false");
          if (value.get<bool>())
            words.push_back(name);
          continue;
        }
        std::vector<std::string> given;
        if (values == 1 && value.is_string())
          given.push_back(value.get<std::string>());
        else if (value.is_array() && value.size() == static_cast<size_t>(values))
          for (const Json& v : value)
            if (v.is_string())
              given.push_back(v.get<std::string>());
        if (given.size() != static_cast<size_t>(values))
          return bad(name + " takes " + std::to_string(values) + " text value" +
                     (values == 1 ? "" : "s"));
        words.push_back(name);
        words.insert(words.end(), given.begin(), given.end());
      }
    }
    std::vector<std::string> args;
    if (body.contains("args")) {
      if (!body["args"].is_array())
        return bad("args must be a list of texts");
      for (const Json& a : body["args"]) {
        if (!a.is_string())
          return bad("args must be a list of texts");
        args.push_back(a.get<std::string>());
      }
    }
    // The arguments are never read as options: after -- when one of them starts with -.
    for (const std::string& a : args)
      if (!a.empty() && a[0] == '-') {
        words.push_back("--");
        break;
      }
    words.insert(words.end(), args.begin(), args.end());
    std::string line = "pxiconf";
    for (const std::string& w : words)
      line += " " + ShellWord(w);
    // One of the page's commands at a time; another command's lock answers "busy" at once, so
    // that the page never hangs on a command line's long edit.
    std::lock_guard<std::mutex> one(running_);
    if (RootLockedByAnother(runner_.root())) {
      Refuse(res, 503, FailureText(command, LockedByAnotherCommand("")), kExitDatabase, true);
      return;
    }
    sRun run = runner_.Run(words);
    Json doc;
    doc["format"] = "pxiconf.serve.run/1";
    doc["command"] = line;
    doc["exit"] = run.exit < 0 ? Json(nullptr) : Json(run.exit);
    doc["output"] = run.out;
    doc["errors"] = run.err;
    Send(res, 200, doc);
    Log("%s: exit %d\n", line.c_str(), run.exit);
  }

  static void Log(const char* format, ...) __attribute__((format(printf, 1, 2))) {
    static std::mutex log;
    std::lock_guard<std::mutex> one(log);
    va_list args;
    va_start(args, format);
    std::vfprintf(stdout, format, args);
    va_end(args);
    std::fflush(stdout);
  }

  void Routes() {
    // The address may be taken again at once after a server ended, but never shared with a
    // server that is still listening (httplib would also set SO_REUSEPORT).
    http_.set_socket_options([](socket_t sock) {
      int yes = 1;
      setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    http_.set_payload_max_length(kMaxRequestBytes);
    http_.set_pre_routing_handler(
        [this](const Request& req, Response& res) { return Guard(req, res); });
    for (const sWebFile* f = kWebFiles; f->path; ++f) {
      std::string path = f->path;
      auto serve = [f](const Request&, Response& res) {
        res.set_content(reinterpret_cast<const char*>(f->data), f->size, ContentType(f->path));
      };
      http_.Get(path, serve);
      if (path == "/index.html")
        http_.Get("/", serve);
    }
    http_.Get("/api/state", [this](const Request&, Response& res) { Send(res, 200, StateJson()); });
    http_.Get("/api/show", [this](const Request&, Response& res) {
      FromCommand(res, {"show", "--json"}, false);
    });
    http_.Get("/api/svg", [this](const Request&, Response& res) { Pictures(res); });
    http_.Get("/api/lint", [this](const Request&, Response& res) {
      FromCommand(res, {"lint", "--json"}, true);
    });
    http_.Get("/api/ident", [this](const Request&, Response& res) {
      FromCommand(res, {"ident", "--json"}, false, true);
    });
    http_.Get("/api/hw", [this](const Request&, Response& res) {
      FromCommand(res, {"hw", "show", "--json"}, false);
    });
    http_.Get("/api/commands", [](const Request&, Response& res) {
      Json doc;
      doc["format"] = "pxiconf.serve.commands/1";
      doc["providerCommands"] = Json::array();
      for (const sProviderCommand& c : KnownProviderCommands())
        doc["providerCommands"].push_back({{"provider", c.provider}, {"command", c.command}});
      Send(res, 200, doc);
    });
    http_.Get("/api/file", [this](const Request& req, Response& res) { File(req, res); });
    http_.Post("/api/run", [this](const Request& req, Response& res) { RunCommand(req, res); });
    http_.set_error_handler([](const Request& req, Response& res) {
      if (res.body.empty())
        Refuse(res, res.status,
               "pxiconf serve: error: nothing here: " + req.method + " " + req.path + "\n");
    });
  }

  CommandRunner runner_;
  std::string token_;
  std::string databasePath_, identPath_, hardwarePath_, rootReal_;
  httplib::Server http_;
  int port_ = -1;
  std::mutex running_;
};

}  // namespace

int CmdServe(const sInvocation& in) {
  ExpectArgs(in, 0, 0, "serve [--port N]");
  int port = static_cast<int>(ParseNumber(in.Value("--port", "0"), "the port", 0, 65535));
  std::string root = ResolveRoot(in.root);
  // The module's paths (pxiident.ini) are found through this root's registry.
  setenv("KOPXIE_SYSTEM_ROOT", root.c_str(), 1);
  Server server(CommandRunner(root, in.module), NewToken());
  // Ctrl-C and the like reach the thread below, not the server's threads.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  for (int s : {SIGINT, SIGTERM, SIGHUP})
    sigaddset(&stopSignals, s);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  if (server.Bind(port) < 0)
    throw Failure(
        kExitUsage,
        "cannot listen on 127.0.0.1:" + std::to_string(port) + ": " + std::strerror(errno),
        "give another port with --port N, or leave it out for a free one");
  std::printf("pxiconf serve: %s\n  %s\nopen it in a browser; Ctrl-C ends the server\n",
              root.c_str(), server.Url().c_str());
  std::fflush(stdout);
  std::thread stopper([&] {
    int signal = 0;
    sigwait(&stopSignals, &signal);
    server.http().stop();
  });
  bool served = server.http().listen_after_bind();
  kill(getpid(), SIGTERM);  // ends the waiting thread when the server ended on its own
  stopper.join();
  std::printf("pxiconf serve: stopped\n");
  std::fflush(stdout);
  if (!served)
    throw Failure(kExitRefused, "the server stopped: cannot accept connections",
                  "run pxiconf serve again");
  return kExitOk;
}

}  // namespace pxiconf
