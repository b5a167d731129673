// halvex_test_display: the display servers the tests start, in one place.
// A test that needs a display of its own (an Xvfb, or weston as a window on
// one) gets it from here, and gets it only once a client of this program's
// own has connected to that very server: an Xvfb can report its display
// while another server holds it, or while its listening socket could not be
// made ("server already running"), and a program started on it then fails
// with "x11 not available". A server that takes no client is ended and
// another started, a few times. An Xvfb runs with -noreset: by default it
// resets when its last client leaves (this program's own, first of all),
// and a client that connects during the reset is dropped ("x11 not
// available" again), while the keymap compiler the reset starts holds the
// server's listening sockets open past the server's end. Every server is
// ended with SIGTERM, so that it removes its own socket and lock, and
// waited for; what a server that had to be killed leaves is removed only
// when it is provably that server's: the X socket file this program saw
// the server answer at, removed while this program holds the display's
// number (so that no new server can take it meanwhile); weston's socket
// while this program holds the socket's lock.
//
//   halvex_test_display x SCREEN
//       starts Xvfb (SCREEN as Xvfb's -screen 0 takes it, e.g. 800x600x24),
//       prints its display (":N") on a line of standard output once it
//       takes clients, and ends it on SIGTERM, SIGINT or SIGHUP.
//   halvex_test_display x SCREEN -- COMMAND ARGUMENTS...
//       runs COMMAND with DISPLAY set to it (and no XAUTHORITY), then ends
//       it; the exit code is COMMAND's (128 + the signal that ended it).
//   halvex_test_display weston X_DISPLAY SOCKET WIDTHxHEIGHT
//       starts weston as a window of X_DISPLAY, listening on SOCKET in
//       XDG_RUNTIME_DIR, prints SOCKET once a Wayland client has made a
//       round trip with it, and ends it on SIGTERM, SIGINT or SIGHUP.
//
// The exit code is 2 for wrong arguments and 1 when no server could be
// started (the reason on standard error) or a server ended by itself. The
// servers' own output goes to standard error. A server is told to end when
// this program dies (PR_SET_PDEATHSIG), so that a killed test leaves none
// running. Linux only, as the tests that need a display are.
#include <X11/Xlib.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <wayland-client.h>

#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

const int kTries = 4;             // servers started before giving up
// For one server to say its display and take a client. Only a guard against
// a server that never will: on a busy machine an Xvfb took longer than 20
// seconds to say its display, four times over, and each try given up
// started one more server on the same busy cores.
const double kStartSeconds = 120;
const double kEndSeconds = 10;    // for one to end after SIGTERM

sigset_t g_handled;  // SIGTERM, SIGINT, SIGHUP and SIGCHLD, blocked and waited for
int g_stop_signal;   // the signal that asked this program to end, once one has

double now_seconds(void) {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (double)t.tv_sec + (double)t.tv_nsec / 1e9;
}

__attribute__((format(printf, 1, 2))) void say(const char *format, ...) {
  va_list list;
  va_start(list, format);
  std::fprintf(stderr, "[test display] ");
  std::vfprintf(stderr, format, list);
  std::fprintf(stderr, "\n");
  va_end(list);
}

// Waits up to `seconds` for a signal of g_handled; true once an end was
// asked for (now or before). A child's end only cuts the wait short.
bool nap(double seconds) {
  if (g_stop_signal) return true;
  timespec t;
  t.tv_sec = (time_t)seconds;
  t.tv_nsec = (long)((seconds - (double)t.tv_sec) * 1e9);
  const int got = sigtimedwait(&g_handled, nullptr, &t);
  if (got == SIGTERM || got == SIGINT || got == SIGHUP) g_stop_signal = got;
  return g_stop_signal != 0;
}

bool ended(pid_t pid, int *status) { return waitpid(pid, status, WNOHANG) == pid; }

// A server process. Its id stays once it has been waited for: the lock file
// it leaves names it.
struct Server {
  pid_t pid = -1;
  bool gone = false;  // waited for: the id may be another process's now
};

bool server_ended(Server *server) {
  if (!server->gone && ended(server->pid, nullptr)) server->gone = true;
  return server->gone;
}

// A child that runs `argv` with `env` added; signals as a fresh process has
// them, and SIGTERM once this program is gone.
pid_t spawn(const std::vector<std::string> &argv, const std::vector<std::string> &env, int keep_fd = -1) {
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid != 0) return pid;
  prctl(PR_SET_PDEATHSIG, SIGTERM);
  if (getppid() != parent) _exit(127);
  sigprocmask(SIG_UNBLOCK, &g_handled, nullptr);
  if (keep_fd >= 0) fcntl(keep_fd, F_SETFD, 0);
  for (const std::string &e : env) {
    const size_t eq = e.find('=');
    if (eq == std::string::npos) {
      unsetenv(e.c_str());
    } else {
      setenv(e.substr(0, eq).c_str(), e.c_str() + eq + 1, 1);
    }
  }
  std::vector<char *> args;
  for (const std::string &a : argv) args.push_back(const_cast<char *>(a.c_str()));
  args.push_back(nullptr);
  execvp(args[0], args.data());
  std::fprintf(stderr, "[test display] cannot run %s: %s\n", args[0], std::strerror(errno));
  _exit(127);
}

// Runs `check` in a child (a client library can wait for ever on a server
// that took the connection and says nothing) and gives its exit code, or
// -1 when it did not end within `seconds`.
int in_child(int (*check)(const char *, pid_t), const char *name, pid_t server, double seconds) {
  const pid_t pid = fork();
  if (pid == 0) _exit(check(name, server));
  if (pid < 0) return -1;
  int status = 0;
  for (const double until = now_seconds() + seconds; now_seconds() < until;) {
    if (ended(pid, &status)) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    usleep(20000);
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  return -1;
}

// The process at the other end of a connected local socket.
pid_t peer_of(int fd) {
  ucred peer = {};
  socklen_t size = sizeof peer;
  return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 ? peer.pid : -1;
}

// What a client check gives: 0 the server took it, 1 nothing took it (yet),
// 2 another process took it: the name is not this server's.
enum { kTaken = 0, kNotYet = 1, kSomeoneElse = 2 };

int x_client_check(const char *display, pid_t server) {
  Display *d = XOpenDisplay(display);
  if (!d) return kNotYet;
  const pid_t peer = peer_of(ConnectionNumber(d));
  XCloseDisplay(d);
  return peer == server ? kTaken : kSomeoneElse;
}

int wayland_client_check(const char *socket, pid_t server) {
  wl_display *d = wl_display_connect(socket);
  if (!d) return kNotYet;
  const bool answered = wl_display_roundtrip(d) >= 0;
  const pid_t peer = peer_of(wl_display_get_fd(d));
  wl_display_disconnect(d);
  if (!answered) return kNotYet;
  return peer == server ? kTaken : kSomeoneElse;
}

// Which file is at a path: a file made anew at that path (by another
// server) is another file, even where its inode number is the old one's.
struct FileId {
  bool known = false;
  dev_t device = 0;
  ino_t inode = 0;
  timespec changed = {};
};

FileId file_id(const char *path) {
  FileId id;
  struct stat st;
  if (lstat(path, &st) != 0) return id;
  id.known = true;
  id.device = st.st_dev;
  id.inode = st.st_ino;
  id.changed = st.st_ctim;
  return id;
}

bool same_file(const FileId &a, const FileId &b) {
  return a.known && b.known && a.device == b.device && a.inode == b.inode && a.changed.tv_sec == b.changed.tv_sec &&
         a.changed.tv_nsec == b.changed.tv_nsec;
}

// A local socket bound at `address` (of `size` bytes), connected (to=true)
// or bound; -1 when that failed.
int unix_socket(const sockaddr_un &address, socklen_t size, bool to) {
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return -1;
  const int result = to ? connect(fd, (const sockaddr *)&address, size) : bind(fd, (const sockaddr *)&address, size);
  if (result == 0) return fd;
  close(fd);
  return -1;
}

sockaddr_un unix_address(const char *path) {
  sockaddr_un address = {};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path);
  return address;
}

// The socket file at `path`, when `server` answers there: the file seen
// before and after a connection that reached that very process.
FileId socket_file_of(const char *path, pid_t server) {
  const FileId before = file_id(path);
  const int fd = unix_socket(unix_address(path), sizeof(sockaddr_un), true);
  if (fd < 0) return FileId{};
  const pid_t peer = peer_of(fd);
  close(fd);
  const FileId after = file_id(path);
  return peer == server && same_file(before, after) ? after : FileId{};
}

// Holds X display `number` as an X server does, by its name in the abstract
// socket space (which every X server on Linux binds before its socket file,
// and which is free once no process holds the listening socket): while it
// is held, no server can take the number and replace its socket file. -1
// while another process holds it.
int hold_x_number(int number) {
  char name[64];
  std::snprintf(name, sizeof name, "/tmp/.X11-unix/X%d", number);
  sockaddr_un address = unix_address("");
  std::memcpy(address.sun_path + 1, name, std::strlen(name));
  return unix_socket(address, (socklen_t)(offsetof(sockaddr_un, sun_path) + 1 + std::strlen(name)), false);
}

// The process id an X server's lock file names; -1 without one.
pid_t x_lock_owner(int number) {
  char path[64], text[32] = {};
  std::snprintf(path, sizeof path, "/tmp/.X%d-lock", number);
  FILE *f = std::fopen(path, "r");
  if (!f) return -1;
  const size_t n = std::fread(text, 1, sizeof text - 1, f);
  std::fclose(f);
  text[n] = 0;
  return (pid_t)std::atol(text);
}

// A server ends on SIGTERM and removes its own files; one that does not in
// time is killed. Either way it is waited for, so that the caller knows it
// is gone before looking at what it left.
void end_process(Server *server) {
  if (server->pid <= 0 || server->gone) return;
  kill(server->pid, SIGTERM);
  for (const double until = now_seconds() + kEndSeconds; now_seconds() < until;) {
    if (server_ended(server)) return;
    usleep(20000);
  }
  say("server %d did not end on SIGTERM; killed", (int)server->pid);
  kill(server->pid, SIGKILL);
  waitpid(server->pid, nullptr, 0);
  server->gone = true;
}

struct XServer {
  Server process;
  int number = -1;  // the display's number, once the server has said it
  FileId socket;    // its socket file, once it answered there
};

std::string x_socket_path(int number) { return "/tmp/.X11-unix/X" + std::to_string(number); }

// What an ended X server left of its display: the socket file it answered
// at, and a lock only when it names this server (an Xvfb that picks its own
// number with -displayfd writes none), both while the number is held here.
// A process the server started may hold its listening socket a while after
// its end (and with it the number); a server that took the number since has
// made a socket file of its own. Either is waited for, a while.
void remove_x_leftovers(const XServer &x) {
  if (x.number < 0 || !x.socket.known) return;
  const std::string socket_path = x_socket_path(x.number);
  char lock_path[64];
  std::snprintf(lock_path, sizeof lock_path, "/tmp/.X%d-lock", x.number);
  for (const double until = now_seconds() + kEndSeconds;;) {
    if (!same_file(file_id(socket_path.c_str()), x.socket)) return;
    const int held = hold_x_number(x.number);
    if (held >= 0) {
      if (same_file(file_id(socket_path.c_str()), x.socket)) unlink(socket_path.c_str());
      if (x_lock_owner(x.number) == x.process.pid) unlink(lock_path);
      close(held);
      return;
    }
    if (now_seconds() >= until) {
      say("display :%d stayed held after its Xvfb ended; the socket file it left stays", x.number);
      return;
    }
    usleep(20000);
  }
}

void end_x(XServer *x) {
  end_process(&x->process);
  remove_x_leftovers(*x);
}

// Reads the display number Xvfb writes to the pipe once it has a display;
// -1 when the server ended first or took too long.
// Waits until a client of this program's (`check`, run in a child) reaches
// the server at `name`. False, and said, when the server ended first,
// another process answers there, or the time is up.
bool taken_by_client(Server *server, int (*check)(const char *, pid_t), const char *what, const std::string &name,
                     double until) {
  while (now_seconds() < until && !g_stop_signal) {
    if (server_ended(server)) {
      say("%s on %s ended before it took a client", what, name.c_str());
      return false;
    }
    const int answer = in_child(check, name.c_str(), server->pid, until - now_seconds());
    if (answer == kTaken) return true;
    if (answer == kSomeoneElse) {
      say("another server than this %s answers on %s", what, name.c_str());
      return false;
    }
    nap(0.05);
  }
  say("%s on %s took no client in time", what, name.c_str());
  return false;
}

// The pipe's end at the server closes when it ends.
int read_display_number(int fd, double until) {
  std::string text;
  while (now_seconds() < until && !nap(0)) {
    pollfd p = {fd, POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) continue;
    char c;
    if (read(fd, &c, 1) != 1) break;
    if (c == '\n') return text.empty() ? -1 : std::atoi(text.c_str());
    text += c;
  }
  return -1;
}

// One try: an Xvfb on a display number it picks itself (-displayfd), taken
// once a client of ours reaches that very process there.
bool try_x(const std::string &screen, XServer *x) {
  int number_pipe[2];
  if (pipe2(number_pipe, O_CLOEXEC) != 0) return false;
  *x = XServer{};
  x->process.pid = spawn({"Xvfb", "-displayfd", std::to_string(number_pipe[1]), "-screen", "0", screen, "-nolisten",
                          "tcp", "-noreset"},
                         {}, number_pipe[1]);
  close(number_pipe[1]);
  const double until = now_seconds() + kStartSeconds;
  x->number = x->process.pid > 0 ? read_display_number(number_pipe[0], until) : -1;
  close(number_pipe[0]);
  if (x->number < 0) {
    say("Xvfb did not say its display");
    return false;
  }
  if (!taken_by_client(&x->process, x_client_check, "Xvfb", ":" + std::to_string(x->number), until)) return false;
  x->socket = socket_file_of(x_socket_path(x->number).c_str(), x->process.pid);
  return true;
}

bool start_x(const std::string &screen, XServer *x) {
  for (int i = 0; i < kTries && !g_stop_signal; i++) {
    if (try_x(screen, x)) return true;
    end_x(x);
  }
  return false;
}

struct Weston {
  Server process;
  std::string path;  // the socket's path
};

// What an ended weston left: its socket and the socket's lock, while the
// lock is held here (a compositor holds its socket's lock as long as it
// runs, so none serves there then).
void remove_weston_leftovers(const Weston &w) {
  if (w.path.empty()) return;
  const std::string lock_path = w.path + ".lock";
  const int lock = open(lock_path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
  if (lock < 0) return;
  if (flock(lock, LOCK_EX | LOCK_NB) == 0) {
    unlink(w.path.c_str());
    unlink(lock_path.c_str());
  }
  close(lock);
}

void end_weston(Weston *w) {
  end_process(&w->process);
  remove_weston_leftovers(*w);
}

bool try_weston(const std::string &x_display, const std::string &socket, const std::string &size, Weston *w) {
  const size_t by = size.find('x');
  w->process = Server{};
  w->process.pid = spawn({"weston", "--no-config", "--backend=x11-backend.so", "--socket=" + socket, "--use-pixman",
                          "--width=" + size.substr(0, by), "--height=" + size.substr(by + 1)},
                         {"DISPLAY=" + x_display, "WAYLAND_DISPLAY", "WAYLAND_SOCKET"});
  if (w->process.pid <= 0) return false;
  return taken_by_client(&w->process, wayland_client_check, "weston", socket, now_seconds() + kStartSeconds);
}

bool start_weston(const std::string &x_display, const std::string &socket, const std::string &size, Weston *w) {
  const char *runtime = std::getenv("XDG_RUNTIME_DIR");
  if (!runtime || !*runtime) {
    say("weston needs XDG_RUNTIME_DIR");
    return false;
  }
  w->path = std::string(runtime) + "/" + socket;
  // A weston that was killed before (a test's own end of it) left these.
  remove_weston_leftovers(*w);
  for (int i = 0; i < kTries && !g_stop_signal; i++) {
    if (try_weston(x_display, socket, size, w)) return true;
    end_weston(w);
  }
  return false;
}

// Tells the name, then waits until asked to end or the server ends by
// itself; 0 in the first case, 1 in the second.
int serve(const std::string &name, Server *server) {
  std::printf("%s\n", name.c_str());
  std::fflush(stdout);
  while (!nap(1)) {
    if (server_ended(server)) {
      say("the server of %s ended by itself", name.c_str());
      return 1;
    }
  }
  return 0;
}

// Runs the command on the display; a signal that asks this program to end
// goes on to the command, whose end is waited for.
int run_on(const std::string &display, char **command) {
  std::vector<std::string> argv;
  for (char **a = command; *a; a++) argv.push_back(*a);
  const pid_t pid = spawn(argv, {"DISPLAY=" + display, "XAUTHORITY"});
  if (pid < 0) return 1;
  int status = 0, forwarded = 0;
  while (!ended(pid, &status)) {
    nap(0.2);
    if (g_stop_signal && forwarded != g_stop_signal) {
      forwarded = g_stop_signal;
      kill(pid, forwarded);
    }
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

int usage(void) {
  std::fprintf(stderr,
               "usage: halvex_test_display x SCREEN [-- COMMAND ARGUMENTS...]\n"
               "       halvex_test_display weston X_DISPLAY SOCKET WIDTHxHEIGHT\n");
  return 2;
}

}  // namespace

int main(int argc, char **argv) {
  sigemptyset(&g_handled);
  for (int s : {SIGTERM, SIGINT, SIGHUP, SIGCHLD}) sigaddset(&g_handled, s);
  sigprocmask(SIG_BLOCK, &g_handled, nullptr);
  // A reader of the printed name that has gone must not end this program
  // before its server.
  signal(SIGPIPE, SIG_IGN);
  if (argc >= 3 && !std::strcmp(argv[1], "x") && (argc == 3 || (argc >= 5 && !std::strcmp(argv[3], "--")))) {
    XServer x;
    if (!start_x(argv[2], &x)) {
      say("no X server could be started");
      return 1;
    }
    const std::string display = ":" + std::to_string(x.number);
    const int code = argc == 3 ? serve(display, &x.process) : run_on(display, argv + 4);
    end_x(&x);
    return code;
  }
  if (argc == 5 && !std::strcmp(argv[1], "weston") && std::strchr(argv[4], 'x')) {
    Weston w;
    if (!start_weston(argv[2], argv[3], argv[4], &w)) {
      say("no weston could be started");
      return 1;
    }
    const int code = serve(argv[3], &w.process);
    end_weston(&w);
    return code;
  }
  return usage();
}
