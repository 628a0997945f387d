// pxiconf serve's HTTP layer: a real server process on a scratch root, asked with an HTTP client
// as the page asks it, and compared with what the command line prints.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "tools/pxiconf/pxiconf_fixture.h"

namespace pxiconftest {
namespace {

using Json = nlohmann::json;

bool WriteFile(const std::string& path, const std::string& text) {
  // Binary mode keeps the bytes as given, which the damaged database below depends on. A failed
  // open or write leaves the stream in a failed state, so the flush at the end reports those
  // failures too.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  return static_cast<bool>(out.flush());
}

// Lines as pxiconf splits them (\n, \r\n or \r).
std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::string line;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r' && text[i] != '\n') {
      line += text[i];
      continue;
    }
    lines.push_back(line);
    line.clear();
    // Takes \r\n as one line end. Without this, "a\r\nb" would give an empty line between a and b.
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
      ++i;
  }
  // Keeps a last line that has no line end. Text that ends with one adds nothing more, so "a\n" is
  // one line and an empty text is none.
  if (!line.empty())
    lines.push_back(line);
  return lines;
}

// A query value with every byte but letters and digits as %XX.
std::string Encoded(const std::string& text) {
  std::string out;
  // The bytes are read as unsigned because isalnum is undefined for negative values, and a
  // negative char would print as more than two hex digits.
  for (unsigned char c : text) {
    // Room for exactly the percent sign, two digits and the terminating zero: "/" becomes %2F.
    char hex[4];
    std::snprintf(hex, sizeof hex, "%%%02X", c);
    out += std::isalnum(c) ? std::string(1, static_cast<char>(c)) : std::string(hex);
  }
  return out;
}

// The serial number of chassis `number` in show --json.
std::string SerialOf(const std::string& show, int number) {
  Json doc = Json::parse(show);
  for (const Json& c : doc["system"]["chassis"])
    if (c["number"] == number)
      return c["serialNumber"];
  // An absent chassis gives a text that no serial number check expects, so a comparison with ""
  // also proves that the chassis is listed.
  return "(no chassis " + std::to_string(number) + ")";
}

// pxiconf --root ROOT [--module M] serve --port 0, until the end of the test; Ctrl-C (SIGINT)
// must end it with exit status 0.
class Served {
 public:
  // Forks and runs the server with its standard output on a pipe, then reads from that pipe until
  // the line with the URL. That line is the only source of the port and the token, and waiting for
  // it means that no request is sent before the server has announced itself.
  Served(const std::string& root, const std::vector<std::string>& extra = {}) {
    int out[2];
    EXPECT_EQ(pipe(out), 0);
    std::vector<std::string> words = {PXICONF_EXE, "--root", root};
    // The extra words go before "serve", in the place of options for the whole program, such as
    // --module.
    words.insert(words.end(), extra.begin(), extra.end());
    words.insert(words.end(), {"serve", "--port", "0"});
    pid_ = fork();
    if (pid_ == 0) {
      dup2(out[1], STDOUT_FILENO);
      close(out[0]);
      close(out[1]);
      // The pointers lead into the strings of words, which must stay alive and unchanged until
      // execv; the list must end with a null pointer.
      std::vector<char*> argv;
      for (std::string& w : words)
        argv.push_back(w.data());
      argv.push_back(nullptr);
      // Keeps a value set in the environment of the test run away from the server, so that the
      // root comes from --root.
      unsetenv("KOPXIE_SYSTEM_ROOT");
      execv(argv[0], argv.data());
      // Reached only if execv fails. _exit skips the exit handlers and stream buffers copied from
      // the test process; the parent then reads the end of the pipe and reports that no URL was
      // printed.
      _exit(127);
    }
    // The parent must give up its copy of the writing end. Otherwise a server that dies early
    // would leave fgets waiting forever, since the pipe would never reach its end.
    close(out[1]);
    out_ = fdopen(out[0], "r");
    char line[512];
    while (fgets(line, sizeof line, out_)) {
      std::string text(line);
      size_t at = text.find("http://127.0.0.1:");
      if (at == std::string::npos)
        continue;
      text = text.substr(at, text.find_first_of("\r\n", at) - at);
      port = std::stoi(text.substr(17));
      token = text.substr(text.find("?token=") + 7);
      break;
    }
    EXPECT_GT(port, 0) << "pxiconf serve printed no URL";
    // The token test changes the character at index 63 and cuts the token to 63 characters, so it
    // relies on this length.
    EXPECT_EQ(token.size(), 64u);
  }
  ~Served() {
    // The order matters: the signal first, then the wait, and only then the closing of the pipe.
    // Were the pipe closed earlier, anything the server prints while it shuts down would meet a
    // pipe without a reader. A server killed by the signal rather than ending by itself fails the
    // WIFEXITED check.
    kill(pid_, SIGINT);
    int status = 0;
    waitpid(pid_, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    fclose(out_);
  }

  httplib::Headers Headers(httplib::Headers more = {}) const {
    // Adds the token to whatever headers the caller gives. Requests meant to go without a token,
    // or with a wrong one, must pass their headers directly to Get or Post.
    more.emplace("X-Pxiconf-Token", token);
    return more;
  }
  httplib::Result Get(const std::string& path, httplib::Headers headers) const {
    // Each request has a client of its own, so no connection or header carries over from one check
    // to the next.
    httplib::Client client("127.0.0.1", port);
    client.set_read_timeout(60);
    return client.Get(path.c_str(), headers);
  }
  httplib::Result Get(const std::string& path) const { return Get(path, Headers()); }
  httplib::Result Post(const std::string& path, const std::string& body,
                       httplib::Headers headers) const {
    httplib::Client client("127.0.0.1", port);
    client.set_read_timeout(60);
    return client.Post(path.c_str(), headers, body, "application/json");
  }
  Json Run(const Json& request) const {
    httplib::Result r = Post("/api/run", request.dump(), Headers());
    // This fails the test on a missing answer but does not stop it, so the return below is needed:
    // reading the status of a result without a response would be invalid. The caller then gets a
    // null value.
    EXPECT_TRUE(r) << "no answer";
    if (!r)
      return Json();
    // A command that fails is still answered with 200, and its exit status is in the answer. Other
    // statuses mean that the request was refused or found the root locked, so tests of those cases
    // use Post directly.
    EXPECT_EQ(r->status, 200) << r->body;
    return Json::parse(r->body);
  }
  Json State() const {
    httplib::Result r = Get("/api/state");
    EXPECT_TRUE(r && r->status == 200);
    return r ? Json::parse(r->body) : Json();
  }

  int port = 0;
  std::string token;

 private:
  pid_t pid_ = -1;
  FILE* out_ = nullptr;
};

class ServeTest : public PxiconfTest {
 protected:
  std::string Refreshed(const std::string& sample, const std::string& name = "") {
    // The name defaults to the sample's. A test that needs two roots of the same sample, such as
    // one for the server and one for the command line, must name them apart.
    std::string root = dir_ + "/" + (name.empty() ? sample : name);
    Result r = Run({"init", root, "--sample", sample});
    EXPECT_EQ(r.exit, 0) << r.err;
    Ok(root, {"refresh"});
    return root;
  }
};

// Every reading endpoint gives what its command prints, byte for byte.
TEST_F(ServeTest, ReadingEndpointsAnswerWhatTheCommandsPrint) {
  std::string root = Refreshed("mixed");
  Served served(root);
  struct {
    const char* path;
    std::vector<std::string> command;
  } cases[] = {
      {"/api/show", {"show", "--json"}},
      {"/api/lint", {"lint", "--json"}},
      {"/api/ident", {"ident", "--json"}},
      {"/api/hw", {"hw", "show", "--json"}},
  };
  for (const auto& c : cases) {
    httplib::Result r = served.Get(c.path);
    ASSERT_TRUE(r) << c.path;
    EXPECT_EQ(r->status, 200) << c.path << "\n" << r->body;
    EXPECT_EQ(r->get_header_value("Content-Type"), "application/json") << c.path;
    std::vector<std::string> args = {"--root", root};
    args.insert(args.end(), c.command.begin(), c.command.end());
    EXPECT_EQ(r->body, Run(args).out) << c.path;
  }

  // Before the first refresh there is no pxiident.ini: not found, with the command's message.
  {
    // Needs a root and a server of its own, because the root above has already been refreshed.
    std::string fresh = dir_ + "/fresh";
    ASSERT_EQ(Run({"init", fresh, "--sample", "mixed"}).exit, 0);
    Served before(fresh);
    httplib::Result missing = before.Get("/api/ident");
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->status, 404) << missing->body;
    Result cli = Run({"--root", fresh, "ident", "--json"});
    EXPECT_EQ(cli.exit, 1);
    Json error = Json::parse(missing->body);
    // The two numbers differ in kind: 404 is the HTTP answer, while 1 is the exit status that the
    // command itself gives.
    EXPECT_EQ(error["exit"], 1);
    EXPECT_EQ(error["message"], cli.err);
  }

  // The pictures: every file of show --svg, in the order it writes them.
  Result svg = Run({"--root", root, "show", "--svg", dir_ + "/pictures"});
  ASSERT_EQ(svg.exit, 0);
  httplib::Result r = served.Get("/api/svg");
  ASSERT_TRUE(r && r->status == 200);
  Json pictures = Json::parse(r->body)["pictures"];
  // One "wrote ..." line stands for each picture, and the final line end adds no empty entry, so
  // the two counts can be compared before the loop indexes both lists.
  std::vector<std::string> written = SplitLines(svg.out);
  ASSERT_EQ(pictures.size(), written.size());
  // Guards against a comparison that passes because both sides are empty or nearly so.
  ASSERT_GE(pictures.size(), 3u);
  for (size_t i = 0; i < pictures.size(); ++i) {
    std::string name = pictures[i]["name"];
    EXPECT_EQ(written[i], "wrote " + dir_ + "/pictures/" + name);
    EXPECT_EQ(pictures[i]["svg"], ReadAll(dir_ + "/pictures/" + name)) << name;
  }

  // The provider commands of the send form.
  r = served.Get("/api/commands");
  ASSERT_TRUE(r && r->status == 200);
  bool blast = false;
  Json known = Json::parse(r->body);
  for (const Json& c : known["providerCommands"])
    blast |= c["provider"] == "PXI Provider 2.0" && c["command"] == "BlastPxiIdent";
  EXPECT_TRUE(blast) << r->body;

  // The page's own files, with their types; the page itself also at /.
  struct {
    const char* path;
    const char* type;
    const char* part;
  } files[] = {
      {"/", "text/html; charset=utf-8", "<script src=\"app.js\""},
      {"/index.html", "text/html; charset=utf-8", "<script src=\"app.js\""},
      {"/app.js", "text/javascript; charset=utf-8", "X-Pxiconf-Token"},
      {"/style.css", "text/css; charset=utf-8", "#tree"},
  };
  for (const auto& f : files) {
    // Sent without the token on purpose: a browser loads the page, its script and its style sheet
    // before any script could add a header.
    r = served.Get(f.path, {});
    ASSERT_TRUE(r) << f.path;
    EXPECT_EQ(r->status, 200) << f.path;
    EXPECT_EQ(r->get_header_value("Content-Type"), f.type) << f.path;
    EXPECT_TRUE(Contains(r->body, f.part)) << f.path;
    EXPECT_TRUE(Contains(r->get_header_value("Content-Security-Policy"), "default-src 'self'"));
  }
  // The token is sent here, so the 404 is about the unknown path and not about a missing right to
  // ask.
  r = served.Get("/api/nothing");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 404);
}

// The files the page shows (lint's, pxiident.ini) are files of the root, and only those.
TEST_F(ServeTest, FilesOnlyFromInsideTheRoot) {
  std::string root = Refreshed("mixed");
  std::string outside = dir_ + "/outside.ini";
  ASSERT_TRUE(WriteFile(outside, "secret\n"));
  // By its text c/link.ini is inside the root; only following the link shows that it leads out.
  fs::create_symlink(outside, root + "/c/link.ini");
  // A folder beside the root whose name starts with the root's.
  fs::create_directories(root + "-other");
  // With the root at .../mixed, this file is at .../mixed-other/beside.ini. A plain comparison of
  // leading characters would take it for a file of the root.
  ASSERT_TRUE(WriteFile(root + "-other/beside.ini", "secret\n"));
  Served served(root);
  httplib::Result r = served.Get("/api/file?path=c/Windows/pxisys.ini");
  ASSERT_TRUE(r && r->status == 200);
  // A file that may be read comes first, so that the refusals below cannot be explained by an
  // endpoint that refuses everything.
  Json lines = Json::parse(r->body)["lines"];
  EXPECT_EQ(lines.get<std::vector<std::string>>(),
            SplitLines(ReadAll(root + "/c/Windows/pxisys.ini")));
  // A folder, a missing file and an empty path get the same 404 as files outside, so the status
  // does not tell whether a file outside the root exists.
  for (const char* path : {"../outside.ini", "c/../../outside.ini", "c/link.ini", outside.c_str(),
                           "../mixed-other/beside.ini", "c/Windows", "c/Windows/none.ini", ""}) {
    r = served.Get("/api/file?path=" + Encoded(path));
    ASSERT_TRUE(r) << path;
    EXPECT_EQ(r->status, 404) << path;
    EXPECT_FALSE(Contains(r->body, "secret")) << path;
  }
}

// Each edit through the page prints, stores and answers what the same command line does: one
// root edited through the server, a copy of it on the command line.
TEST_F(ServeTest, EditsAnswerAsTheCommandLine) {
  // Both roots start from the same sample and go through the same commands in the same order. The
  // edits build on each other: the reservation and the route come before the model edit, which is
  // then tried without and with --force.
  std::string served_root = Refreshed("pxie-embedded", "served");
  std::string cli_root = Refreshed("pxie-embedded", "cli");
  Served served(served_root);
  struct {
    Json request;
    std::vector<std::string> command;
  } cases[] = {
      {{{"command", "refresh"}}, {"refresh"}},
      {{{"command", "set"}, {"args", {"1", "serial", "SN-42"}}}, {"set", "1", "serial", "SN-42"}},
      {{{"command", "set"}, {"args", {"1", "serial", "-X"}}, {"options", {{"--no-refresh", true}}}},
       {"set", "--no-refresh", "--", "1", "serial", "-X"}},
      {{{"command", "reserve"}, {"args", {"1", "1", "3", "static"}}},
       {"reserve", "1", "1", "3", "static"}},
      {{{"command", "route"}, {"args", {"1", "3", "2"}}}, {"route", "1", "3", "2"}},
      {{{"command", "set"}, {"args", {"1", "model", "KX-9"}}}, {"set", "1", "model", "KX-9"}},
      {{{"command", "set"}, {"args", {"1", "model", "KX-9"}}, {"options", {{"--force", true}}}},
       {"set", "--force", "1", "model", "KX-9"}},
      {{{"command", "send"}, {"args", {"PXI Provider 2.0", "BlastPxiIdent"}}},
       {"send", "PXI Provider 2.0", "BlastPxiIdent"}},
      {{{"command", "send"},
        {"args", {"PXI Provider 4.0", "RmUpdateTimestamp"}},
        {"options", {{"--values", {"1", "7"}}}}},
       {"send", "--values", "1", "7", "PXI Provider 4.0", "RmUpdateTimestamp"}},
      {{{"command", "route"}, {"args", {"9", "3", "2"}}}, {"route", "9", "3", "2"}},
  };
  for (const auto& c : cases) {
    Json answer = served.Run(c.request);
    std::vector<std::string> args = {"--root", cli_root};
    args.insert(args.end(), c.command.begin(), c.command.end());
    Result cli = Run(args);
    SCOPED_TRACE(c.request.dump());
    EXPECT_EQ(answer["exit"], cli.exit);
    // Below, the folder of the served root is replaced by that of the other one, so .../served/c
    // becomes .../cli/c. The replacement does not contain the text searched for, so the search
    // comes to an end.
    std::string output = answer["output"];
    std::string errors = answer["errors"];
    // The two roots differ only in their folders.
    for (std::string* text : {&output, &errors})
      for (size_t at; (at = text->find(served_root)) != std::string::npos;)
        text->replace(at, served_root.size(), cli_root);
    EXPECT_EQ(output, cli.out);
    EXPECT_EQ(errors, cli.err);
  }
  // Equal output is not enough: what the two roots hold after all the edits must agree as well.
  EXPECT_EQ(Ok(served_root, {"show", "--json"}), Ok(cli_root, {"show", "--json"}));
  EXPECT_EQ(Ok(served_root, {"ident"}), Ok(cli_root, {"ident"}));
  // The server puts "--" in front of the arguments, so a value such as -X is read as a serial
  // number and not as an option.
  EXPECT_EQ(served.Run({{"command", "set"}, {"args", {"1", "serial", "-X"}}})["command"],
            "pxiconf set -- 1 serial -X");
}

// A request that is not one of the page's commands runs nothing.
TEST_F(ServeTest, MalformedRunRequestsRunNothing) {
  std::string root = Refreshed("mixed");
  Served served(root);
  std::string before = ReadAll(root + "/pxiconf.db");
  // The bodies fail at different depths: no JSON, no object, no command, commands that the page
  // does not offer, arguments of the wrong type, an option that is not accepted, and option values
  // of the wrong form. The last --values has one entry where the accepted request in the edit test
  // has two.
  const char* bodies[] = {
      "not json",
      "[]",
      R"({"args": ["1", "serial", "X"]})",
      R"({"command": "init", "args": ["/elsewhere"]})",
      R"({"command": "hw", "args": ["routing", "1", "off"]})",
      R"({"command": "set", "args": ["1", "serial", 5]})",
      R"({"command": "set", "args": "1 serial X"})",
      R"({"command": "set", "args": ["1", "serial", "X"], "options": {"--root": "/elsewhere"}})",
      R"({"command": "set", "args": ["1", "serial", "X"], "options": {"--force": "yes"}})",
      R"({"command": "send", "args": ["P", "C"], "options": {"--values": ["1"]}})",
      R"({"command": "send", "args": ["P", "C"], "options": {"--object": 3}})",
  };
  // Each request carries the right token, so the 400 comes from its body.
  for (const char* body : bodies) {
    httplib::Result r = served.Post("/api/run", body, served.Headers());
    ASSERT_TRUE(r) << body;
    EXPECT_EQ(r->status, 400) << body << "\n" << r->body;
    EXPECT_TRUE(Contains(Json::parse(r->body)["message"], "pxiconf serve: error: ")) << body;
  }
  // Compares the stored bytes, so a change would show even if the answer had been a refusal.
  EXPECT_EQ(ReadAll(root + "/pxiconf.db"), before);
}

// The token on every request under /api/, the server's own name as Host, and the page's own
// origin on every request that changes the root.
TEST_F(ServeTest, TokenHostAndOriginAreChecked) {
  std::string root = Refreshed("mixed");
  Served served(root);
  std::string port = std::to_string(served.port);
  std::string wrong = served.token, wrongEnd = served.token;
  // Picks a character that surely differs from the one in place, whatever the token is: an a
  // becomes b, anything else becomes a. The length stays the same, so only the content is wrong.
  wrong[10] = wrong[10] == 'a' ? 'b' : 'a';
  wrongEnd[63] = wrongEnd[63] == 'a' ? 'b' : 'a';
  const std::string set = R"({"command": "set", "args": ["1", "serial", "SN-1"]})";
  struct {
    const char* label;
    httplib::Headers headers;
    int status;  // of GET /api/show and of the edit
  } cases[] = {
      {"no token", {}, 403},
      {"a wrong token", {{"X-Pxiconf-Token", wrong}}, 403},
      {"a token wrong in its last digit", {{"X-Pxiconf-Token", wrongEnd}}, 403},
      {"the token and more", {{"X-Pxiconf-Token", served.token + "0"}}, 403},
      {"the token cut short", {{"X-Pxiconf-Token", served.token.substr(0, 63)}}, 403},
      {"the token in another header", {{"Authorization", served.token}}, 403},
      {"another site's origin", served.Headers({{"Origin", "http://evil.example"}}), 403},
      {"an origin of another port",
       served.Headers({{"Origin", "http://127.0.0.1:" + std::to_string(served.port + 1)}}), 403},
      {"the null origin", served.Headers({{"Origin", "null"}}), 403},
      {"another host name", served.Headers({{"Host", "evil.example:" + port}}), 421},
      {"this host with another port", served.Headers({{"Host", "127.0.0.1:1"}}), 421},
  };
  for (const auto& c : cases) {
    // The label decides what is expected, so it is more than a description: a case whose label
    // contains "origin" must still be able to read, with status 200, and is refused only the edit.
    // A new case has to be worded accordingly.
    bool originOnly = Contains(c.label, "origin");
    httplib::Result get = served.Get("/api/show", c.headers);
    ASSERT_TRUE(get) << c.label;
    // A page of another site may read nothing either way: without the token it has nothing.
    EXPECT_EQ(get->status, originOnly ? 200 : c.status) << c.label;
    httplib::Result post = served.Post("/api/run", set, c.headers);
    ASSERT_TRUE(post) << c.label;
    EXPECT_EQ(post->status, c.status) << c.label << "\n" << post->body;
    EXPECT_EQ(Json::parse(post->body)["format"], "pxiconf.serve.error/1") << c.label;
  }
  // Must stand before the accepted edits below, which set this serial number. Here it shows that
  // none of the refused requests changed it.
  EXPECT_EQ(SerialOf(Ok(root, {"show", "--json"}), 1), "");
  // The page's own origin, by either of its names, and a program without an origin.
  for (const char* origin : {"http://127.0.0.1:", "http://localhost:", ""}) {
    // The empty entry sends no Origin header at all, which is not the same as an empty or "null"
    // one.
    httplib::Headers headers =
        *origin ? served.Headers({{"Origin", origin + port}}) : served.Headers();
    httplib::Result post = served.Post("/api/run", set, headers);
    ASSERT_TRUE(post) << origin;
    EXPECT_EQ(post->status, 200) << origin << "\n" << post->body;
  }
  httplib::Result get = served.Get("/api/state", served.Headers({{"Host", "localhost:" + port}}));
  ASSERT_TRUE(get);
  EXPECT_EQ(get->status, 200);
}

// While a command holds the root's lock the page's edits are answered "busy" at once, with the
// command line's message and advice; afterwards they run.
TEST_F(ServeTest, LockedRootAnswersBusy) {
  std::string root = Refreshed("mixed");
  Served served(root);
  EXPECT_EQ(served.State()["busy"], false);
  // Takes the lock as another command would. A flock lock belongs to the open file and lasts until
  // every copy of the descriptor is closed; O_CLOEXEC keeps programs started later from holding
  // one, and the server was started before the file was opened.
  int fd = open((root + "/.pxiconf.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(flock(fd, LOCK_EX), 0);
  EXPECT_EQ(served.State()["busy"], true);
  // The lock stays held by this same thread during the request. A server that waited for it would
  // run into the client's 60 second limit, and the assertion below would fail.
  httplib::Result r = served.Post(
      "/api/run", R"({"command": "set", "args": ["1", "serial", "SN-1"]})", served.Headers());
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 503);
  Json busy = Json::parse(r->body);
  EXPECT_EQ(busy["busy"], true);
  EXPECT_EQ(busy["exit"], 4);
  EXPECT_EQ(busy["message"],
            "pxiconf set: error: the system root is locked by another command\n"
            "  another pxiconf command is changing this root; wait for it to finish and\n"
            "  run this command again (nothing of this command was stored)\n");
  // Reading goes on.
  r = served.Get("/api/show");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  // Closing the only descriptor releases the lock, so the same edit can now succeed.
  close(fd);
  EXPECT_EQ(served.State()["busy"], false);
  EXPECT_EQ(served.Run({{"command", "set"}, {"args", {"1", "serial", "SN-1"}}})["exit"], 0);
}

// A damaged database and a module that cannot be loaded reach the page with the command line's
// own message and advice.
TEST_F(ServeTest, FailuresShowTheCommandLinesMessage) {
  std::string root = Refreshed("mixed");
  {
    // This server lives in a block of its own so that it has ended before the database is damaged
    // below.
    Served served(root, {"--module", dir_ + "/no/koPXIe.zve"});
    Json answer = served.Run({{"command", "refresh"}});
    Result cli = Run({"--root", root, "--module", dir_ + "/no/koPXIe.zve", "refresh"});
    EXPECT_EQ(cli.exit, 5);
    EXPECT_EQ(answer["exit"], cli.exit);
    EXPECT_EQ(answer["errors"], cli.err);
    EXPECT_TRUE(Contains(cli.err, "cannot load the module")) << cli.err;
  }
  std::string text = ReadAll(root + "/pxiconf.db");
  // The first 100 bytes stay as they are, and from there every seventh byte is changed. XOR with a
  // value other than zero always gives a different byte, and the size of the file does not change.
  for (size_t i = 100; i < text.size(); i += 7)
    text[i] = static_cast<char>(text[i] ^ 0x5A);
  ASSERT_TRUE(WriteFile(root + "/pxiconf.db", text));
  // A new server on the damaged root. It must still start and print its URL, because the failure
  // has to reach the page through the answers.
  Served served(root);
  for (const char* path : {"/api/show", "/api/svg", "/api/ident"}) {
    httplib::Result r = served.Get(path);
    ASSERT_TRUE(r) << path;
    EXPECT_EQ(r->status, 500) << path;
    Json error = Json::parse(r->body);
    // The reference is the show command for every path. That is why the full message is compared
    // for /api/show alone, while the others must agree in the exit status and in what they say is
    // wrong.
    Result cli = Run({"--root", root, "show", "--json"});
    EXPECT_EQ(cli.exit, 4);
    EXPECT_EQ(error["exit"], 4) << path;
    if (std::string(path) == "/api/show") {
      EXPECT_EQ(error["message"], cli.err);
    }
    EXPECT_TRUE(Contains(error["message"], "the database is damaged")) << path << error["message"];
  }
  Json answer = served.Run({{"command", "refresh"}});
  Result cli = Run({"--root", root, "refresh"});
  // No particular exit status is demanded here, only that the server and the command line agree.
  EXPECT_EQ(answer["exit"], cli.exit);
  EXPECT_EQ(answer["errors"], cli.err);
}

// The state that the page polls moves with every command that changes the root (the host
// database, pxiident.ini, the hardware profile), and with nothing else.
TEST_F(ServeTest, StateFollowsOtherCommands) {
  std::string root = Refreshed("pxie-embedded");
  Served served(root);
  struct {
    std::vector<std::string> command;
    bool changes;
  } cases[] = {
      {{"show"}, false},
      {{"lint"}, false},
      {{"set", "1", "serial", "SN-7"}, true},
      {{"hw", "routing", "1", "off"}, true},
      {{"hw", "show"}, false},
  };
  // The starting point is taken after the refresh and before the first command of the list.
  Json state = served.State();
  EXPECT_EQ(state["root"], root);
  for (const auto& c : cases) {
    std::vector<std::string> args = {"--root", root};
    args.insert(args.end(), c.command.begin(), c.command.end());
    Run(args);
    Json now = served.State();
    // Each command is compared with the state just before it, not with the first one. So the final
    // "hw show" must leave the fingerprint alone even though earlier commands have moved it.
    EXPECT_EQ(now["fingerprint"] != state["fingerprint"], c.changes) << c.command[0];
    if (c.command[0] == "set") {
      EXPECT_GT(now["changeCounter"].get<int>(), state["changeCounter"].get<int>());
    }
    state = now;
  }
  // pxiident.ini alone (a module's save that no database write followed).
  std::string ident = Ok(root, {"ident"});
  // The first line of the output names the file relative to the root. Starting at index 2 drops ";
  // ", and taking two characters fewer than the position of the line break stops right before it.
  ident = root + "/" + ident.substr(2, ident.find('\n') - 2);  // "; c/.../pxiident.ini"
  // Without this check, a wrongly cut name would make WriteFile create a new file instead of
  // changing the one in use.
  ASSERT_TRUE(fs::exists(ident)) << ident;
  ASSERT_TRUE(WriteFile(ident, ReadAll(ident) + "\n"));
  EXPECT_NE(served.State()["fingerprint"], state["fingerprint"]);
}

TEST_F(ServeTest, PortInUseIsAUsageError) {
  std::string root = Refreshed("mixed");
  Served served(root);
  // The first server still holds the port, so the second start has to fail by itself rather than
  // serve next to it.
  Result r = Run({"--root", root, "serve", "--port", std::to_string(served.port)});
  EXPECT_EQ(r.exit, 2);
  EXPECT_TRUE(Contains(r.err, "cannot listen on 127.0.0.1:" + std::to_string(served.port)))
      << r.err;
  // One more than the highest TCP port, 65535. Cut down to 16 bits it would be 0, the value that
  // asks for any free port, and the server would start instead of refusing.
  r = Run({"--root", root, "serve", "--port", "65536"});
  EXPECT_EQ(r.exit, 2) << r.err;
}

}  // namespace
}  // namespace pxiconftest
