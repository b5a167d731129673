#include "support/x11_window.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

namespace {

std::string command_output(const std::string &command) {
  std::string out;
  FILE *p = popen(command.c_str(), "r");
  if (!p) return out;
  char buffer[256];
  while (std::fgets(buffer, sizeof buffer, p)) out += buffer;
  pclose(p);
  return out;
}

uint32_t big_endian32(const std::string &data, size_t at) {
  return (uint32_t)(uint8_t)data[at] << 24 | (uint32_t)(uint8_t)data[at + 1] << 16 |
         (uint32_t)(uint8_t)data[at + 2] << 8 | (uint32_t)(uint8_t)data[at + 3];
}

}  // namespace

std::string x11_window_of(pid_t pid, double timeout_seconds) {
  const std::string search = "xdotool search --onlyvisible --pid " + std::to_string(pid) + " 2>/dev/null";
  for (double waited = 0; waited <= timeout_seconds; waited += 0.1) {
    const std::string found = command_output(search);
    if (!found.empty()) return found.substr(0, found.find('\n'));
    usleep(100000);
  }
  return "";
}

bool x11_windows_named(const std::string &name, int count, double timeout_seconds) {
  const std::string search = "xdotool search --name '^" + name + "$' 2>/dev/null";
  for (double waited = 0; waited <= timeout_seconds; waited += 0.1) {
    const std::string found = command_output(search);
    int lines = 0;
    for (char c : found) lines += c == '\n';
    if (lines >= count) return true;
    usleep(100000);
  }
  return false;
}

bool x11_xdotool(const std::string &arguments) {
  return std::system(("timeout 60 xdotool " + arguments + " >/dev/null 2>&1").c_str()) == 0;
}

bool x11_press_key(const std::string &window, const char *key) {
  const std::string k = key;
  return x11_xdotool("windowfocus --sync " + window + " keydown " + k + " sleep 0.1 keyup " + k);
}

bool x11_resize_window(const std::string &window, int width, int height) {
  const std::string command =
      "xdotool windowsize " + window + " " + std::to_string(width) + " " + std::to_string(height);
  return std::system(command.c_str()) == 0;
}

bool x11_unmap_window(const std::string &window) {
  return x11_xdotool("windowunmap --sync " + window);
}

bool x11_map_window(const std::string &window) { return std::system(("xdotool windowmap " + window).c_str()) == 0; }

X11Geometry x11_window_geometry(const std::string &window) {
  X11Geometry g;
  // Lines of "  Name: value". (xdotool's geometry of a window in a window
  // manager's frame counts the frame's offset twice.)
  const std::string info = command_output("xwininfo -id " + window + " 2>/dev/null");
  auto value = [&](const char *name) {
    const std::string key = std::string(name) + ":";
    const size_t at = info.find(key);
    return at == std::string::npos ? 0 : std::atoi(info.c_str() + at + key.size());
  };
  g.x = value("Absolute upper-left X");
  g.y = value("Absolute upper-left Y");
  g.width = value("Width");
  g.height = value("Height");
  return g;
}

X11Frame x11_window_frame(const std::string &window) {
  X11Frame f;
  // "_NET_FRAME_EXTENTS(CARDINAL) = left, right, top, bottom"
  const std::string said = command_output("xprop -id " + window + " _NET_FRAME_EXTENTS 2>/dev/null");
  const size_t at = said.find(" = ");
  f.known = at != std::string::npos &&
            std::sscanf(said.c_str() + at, " = %d, %d, %d, %d", &f.left, &f.right, &f.top, &f.bottom) == 4;
  return f;
}

std::vector<std::string> x11_window_states(const std::string &window) {
  // "_NET_WM_STATE(ATOM) = _NET_WM_STATE_MAXIMIZED_VERT, _NET_WM_STATE_MAXIMIZED_HORZ", or
  // "_NET_WM_STATE(ATOM) = " for none.
  const std::string said = command_output("xprop -id " + window + " _NET_WM_STATE 2>/dev/null");
  std::vector<std::string> states;
  const size_t at = said.find(" = ");
  if (at == std::string::npos) return states;
  std::string name;
  for (size_t i = at + 3; i <= said.size(); i++) {
    const char c = i < said.size() ? said[i] : '\n';
    if (c == ',' || c == ' ' || c == '\n') {
      if (!name.empty()) states.push_back(name);
      name.clear();
    } else {
      name += c;
    }
  }
  return states;
}

namespace {

int xwininfo_value(const std::string &info, const char *name) {
  const std::string key = std::string(name) + ":";
  const size_t at = info.find(key);
  return at == std::string::npos ? 0 : std::atoi(info.c_str() + at + key.size());
}

// The id after `label` ("  Parent window id: 0x20012c (has no name)").
std::string xwininfo_id(const std::string &info, const char *label) {
  const size_t at = info.find(label);
  if (at == std::string::npos) return "";
  const size_t start = at + std::strlen(label);
  return info.substr(start, info.find_first_of(" \n", start) - start);
}

}  // namespace

X11Geometry x11_window_outer(const std::string &window) {
  std::string top = window;
  for (int depth = 0; depth < 16; depth++) {
    const std::string info = command_output("xwininfo -children -id " + top + " 2>/dev/null");
    const std::string parent = xwininfo_id(info, "Parent window id: ");
    if (parent.empty() || parent == xwininfo_id(info, "Root window id: ")) break;
    top = parent;
  }
  // xwininfo's upper-left corner is the border's outer corner; its width
  // and height leave the border out.
  const std::string info = command_output("xwininfo -id " + top + " 2>/dev/null");
  const int border = xwininfo_value(info, "Border width");
  X11Geometry g;
  g.x = xwininfo_value(info, "Absolute upper-left X");
  g.y = xwininfo_value(info, "Absolute upper-left Y");
  g.width = xwininfo_value(info, "Width") + 2 * border;
  g.height = xwininfo_value(info, "Height") + 2 * border;
  return g;
}

X11WindowManager::X11WindowManager(const std::string &display, X11Manager kind) : display(display) {
  if (kind == X11Manager::kNone) {
    ready = true;
    return;
  }
  // It runs in a process group of its own. A test stops it (SIGSTOP), and
  // when the group of the test's processes loses its last parent outside
  // it (the shell that started the tests in the background has gone), the
  // kernel sends every process of that group SIGHUP and then SIGCONT if one
  // of them is stopped: openbox ended on that SIGHUP, even under nohup (it
  // sets its own handler), and the game then rightly found no window
  // manager at all. Its own group keeps the test as its parent outside it.
  pid = fork();
  if (pid == 0) {
    setpgid(0, 0);
    setenv("DISPLAY", display.c_str(), 1);
    unsetenv("XAUTHORITY");
    // Its own settings: none of the machine's session is read.
    if (kind == X11Manager::kTwm) {
      // It warns of every font set the machine lacks, on standard output.
      const int quiet = open("/dev/null", O_WRONLY);
      if (quiet >= 0) dup2(quiet, 1);
      execlp("twm", "twm", "-f", "/etc/X11/twm/system.twmrc", (char *)nullptr);
    } else if (kind == X11Manager::kEvilwm) {
      // It reads a settings file in the home folder: the test's own folder
      // has none.
      setenv("HOME", ".", 1);
      execlp("evilwm", "evilwm", (char *)nullptr);
    } else if (kind == X11Manager::kTallFrame) {
      execl(HALVEX_TEST_WM_EXE, "halvex_test_wm", (char *)nullptr);
    } else if (kind == X11Manager::kTallFramePanelLater) {
      execl(HALVEX_TEST_WM_EXE, "halvex_test_wm", "--panel-later", (char *)nullptr);
    } else {
      execlp("openbox", "openbox", "--sm-disable", "--config-file", "/dev/null", (char *)nullptr);
    }
    _exit(127);
  }
  if (pid > 0) setpgid(pid, pid);  // before it is stopped, whichever of the two runs first
  // openbox, evilwm and halvex_test_wm name themselves on the root (the
  // last once its panel's work area is there, when it puts the panel up at
  // once); twm names nothing, and is seen taking the root's requests to map
  // and move windows.
  const std::string check = kind == X11Manager::kTwm
                                ? "DISPLAY=" + display + " xwininfo -root -events 2>/dev/null"
                                : "DISPLAY=" + display + " xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null";
  const char *sign = kind == X11Manager::kTwm ? "SubstructureRedirect" : "window id";
  for (int i = 0; pid > 0 && i < 600 && !ready; i++) {
    ready = command_output(check).find(sign) != std::string::npos;
    if (!ready) usleep(100000);
  }
}

void X11WindowManager::kill_abruptly() {
  if (pid <= 0) return;
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  pid = -1;
}

namespace {

// Whether the process is stopped, as /proc says ("pid (name) T ...").
bool process_stopped(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  const std::string line((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  const size_t name_end = line.rfind(')');
  return name_end != std::string::npos && line.compare(name_end, 3, ") T") == 0;
}

}  // namespace

void X11WindowManager::stop() {
  if (pid <= 0) return;
  const std::string answers = "timeout 2 xprop -display " + display + " -root _NET_SUPPORTED >/dev/null 2>&1";
  for (int attempt = 0; attempt < 20; attempt++) {
    kill(pid, SIGSTOP);
    for (int i = 0; i < 100 && !process_stopped(pid); i++) usleep(10000);
    if (std::system(answers.c_str()) == 0) return;
    // Stopped holding the display: let it finish, and stop it again.
    kill(pid, SIGCONT);
    usleep(100000);
  }
}

std::string X11WindowManager::state() {
  if (pid <= 0) return "ended by the test";
  int status = 0;
  if (waitpid(pid, &status, WNOHANG) == pid) {
    pid = -1;
    return WIFSIGNALED(status) ? std::string("ended by signal ") + strsignal(WTERMSIG(status))
                               : "ended with exit code " + std::to_string(WEXITSTATUS(status));
  }
  return process_stopped(pid) ? "stopped" : "running";
}

bool X11WindowManager::put_up_panel() {
  if (pid <= 0) return false;
  kill(pid, SIGUSR1);
  const std::string area = "DISPLAY=" + display + " xprop -root _NET_WORKAREA 2>/dev/null";
  for (int i = 0; i < 600; i++) {
    if (command_output(area).find(" = 0, 0, ") != std::string::npos) return true;
    usleep(100000);
  }
  return false;
}

void X11WindowManager::go_on() {
  if (pid > 0) kill(pid, SIGCONT);
}

void X11WindowManager::end_unanswered() {
  if (pid <= 0) return;
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  pid = -1;
}

X11WindowManager::~X11WindowManager() {
  if (pid <= 0) return;
  kill(pid, SIGCONT);
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
}

X11Picture x11_window_picture(const std::string &window) {
  X11Picture picture;
  const std::string path = "window-" + window + ".xwd";
  if (std::system(("xwd -silent -id " + window + " -out " + path).c_str()) != 0) return picture;
  std::ifstream f(path, std::ios::binary);
  const std::string data((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  std::remove(path.c_str());
  // The header: 25 big-endian words, then the window's name up to its size;
  // then the colour map (12 bytes an entry) and the rows.
  if (data.size() < 100) return picture;
  const uint32_t header = big_endian32(data, 0), width = big_endian32(data, 16), height = big_endian32(data, 20);
  const uint32_t byte_order = big_endian32(data, 28), bits = big_endian32(data, 44), line = big_endian32(data, 48);
  const uint32_t colours = big_endian32(data, 76);
  const size_t start = (size_t)header + (size_t)colours * 12;
  if (bits != 32 || width == 0 || height == 0 || line < width * 4 || data.size() < start + (size_t)line * height)
    return picture;
  picture.width = (int)width;
  picture.height = (int)height;
  picture.pixels.resize((size_t)width * height);
  for (uint32_t y = 0; y < height; y++) {
    for (uint32_t x = 0; x < width; x++) {
      const size_t at = start + (size_t)line * y + (size_t)x * 4;
      const uint32_t value = byte_order == 0 ? (uint32_t)(uint8_t)data[at] | (uint32_t)(uint8_t)data[at + 1] << 8 |
                                                   (uint32_t)(uint8_t)data[at + 2] << 16 |
                                                   (uint32_t)(uint8_t)data[at + 3] << 24
                                             : big_endian32(data, at);
      picture.pixels[(size_t)y * width + x] = value & 0xFFFFFFu;
    }
  }
  return picture;
}
