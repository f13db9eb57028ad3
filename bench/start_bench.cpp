// SPDX-License-Identifier: MIT
// The program's start against the plainest Qt main window built beside it
// (plain_window.cpp), on an X server of the benchmark's own (Xvfb, black
// root): the time from fork to the first white pixel at a quarter of the
// window's width and three quarters of its height, a point inside the
// bottom-left pane of the program and inside the plain window's white centre.
// The two start in turns, each with a fresh settings folder, so that the
// machine's noise falls on both; the best of each is compared. Everything a
// start costs is included: loading, fresh memory, fonts, the first paint.
#include <benchmark/benchmark.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace {

using Clock = std::chrono::steady_clock;

// Xvfb on a display number it picks itself, ended with this object.
class XServer {
public:
    XServer() {
        int fds[2];
        if (::pipe(fds) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(fds[0]);
            const std::string fd = std::to_string(fds[1]);
            ::execl("/usr/bin/Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1600x1000x24", "-br", "-nolisten",
                    "tcp", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(fds[1]);
        std::string number(16, '\0');
        const ssize_t n = ::read(fds[0], number.data(), number.size());
        ::close(fds[0]);
        number.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
        if (!number.empty() && number.back() == '\n') number.pop_back();
        if (!number.empty()) display_ = ':' + number;
    }
    ~XServer() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;

    const std::string& Display() const { return display_; }

private:
    pid_t pid_ = -1;
    std::string display_;
};

// Watches the screen for the first top-level window mapped and its probe
// point turning white.
class FirstFrame {
public:
    explicit FirstFrame(const std::string& display) {
        connection_ = xcb_connect(display.c_str(), nullptr);
        if (xcb_connection_has_error(connection_)) return;
        root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
        const std::uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(connection_, root_, XCB_CW_EVENT_MASK, &mask);
        xcb_flush(connection_);
    }
    ~FirstFrame() { xcb_disconnect(connection_); }
    FirstFrame(const FirstFrame&) = delete;
    FirstFrame& operator=(const FirstFrame&) = delete;

    bool Connected() const { return xcb_connection_has_error(connection_) == 0; }

    // Seconds from `start` until the probe point of the next window mapped is
    // white; nothing after `limit`.
    std::optional<double> Wait(Clock::time_point start, std::chrono::seconds limit) {
        xcb_window_t window = XCB_NONE;
        while (Clock::now() - start < limit) {
            while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
                if ((event->response_type & 0x7f) == XCB_MAP_NOTIFY) {
                    const auto* map = reinterpret_cast<xcb_map_notify_event_t*>(event);
                    if (map->event == root_ && !map->override_redirect && window == XCB_NONE) window = map->window;
                }
                std::free(event);
            }
            if (window != XCB_NONE && White(window)) return std::chrono::duration<double>(Clock::now() - start).count();
            pollfd watch{xcb_get_file_descriptor(connection_), POLLIN, 0};
            ::poll(&watch, 1, 1);
        }
        return std::nullopt;
    }

private:
    bool White(xcb_window_t window) {
        xcb_get_geometry_reply_t* geometry = xcb_get_geometry_reply(connection_, xcb_get_geometry(connection_, window), nullptr);
        if (!geometry) return false;
        const auto x = static_cast<std::int16_t>(geometry->width / 4), y = static_cast<std::int16_t>(geometry->height * 3 / 4);
        std::free(geometry);
        xcb_get_image_reply_t* image =
            xcb_get_image_reply(connection_, xcb_get_image(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, window, x, y, 1, 1, ~0u), nullptr);
        if (!image) return false;
        bool white = false;
        if (xcb_get_image_data_length(image) >= 3) {
            const std::uint8_t* p = xcb_get_image_data(image);
            white = p[0] == 0xff && p[1] == 0xff && p[2] == 0xff;
        }
        std::free(image);
        return white;
    }

    xcb_connection_t* connection_ = nullptr;
    xcb_window_t root_ = XCB_NONE;
};

// Starts `program` on `display` with an empty settings folder; seconds to its
// first frame, or nothing.
std::optional<double> StartTime(const char* program, const std::string& display, FirstFrame& frame) {
    const TempDir settings;
    const Clock::time_point start = Clock::now();
    const pid_t child = ::fork();
    if (child == 0) {
        ::setenv("DISPLAY", display.c_str(), 1);
        ::setenv("QT_QPA_PLATFORM", "xcb", 1);
        ::setenv("XDG_CONFIG_HOME", settings.path().c_str(), 1);
        ::execl(program, program, static_cast<char*>(nullptr));
        ::_exit(127);
    }
    const std::optional<double> seconds = frame.Wait(start, std::chrono::seconds(20));
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    return seconds;
}

// Each iteration starts the plain window, then the program; the iteration's
// time is the program's, and the counters give the best of each and their
// ratio.
void Start(benchmark::State& state) {
    const XServer server;
    if (server.Display().empty()) return state.SkipWithError("Xvfb did not start");
    FirstFrame frame(server.Display());
    if (!frame.Connected()) return state.SkipWithError("no connection to Xvfb");
    std::vector<double> plain, vexlor;
    for (auto _ : state) {
        const std::optional<double> floor = StartTime(VEXLOR_PLAIN_WINDOW, server.Display(), frame);
        const std::optional<double> program = StartTime(VEXLOR, server.Display(), frame);
        if (!floor || !program) return state.SkipWithError("no first frame within 20 s");
        plain.push_back(*floor);
        vexlor.push_back(*program);
        state.SetIterationTime(*program);
    }
    const double bestPlain = *std::min_element(plain.begin(), plain.end());
    const double bestVexlor = *std::min_element(vexlor.begin(), vexlor.end());
    state.counters["plain_ms"] = bestPlain * 1000;
    state.counters["vexlor_ms"] = bestVexlor * 1000;
    state.counters["ratio"] = bestVexlor / bestPlain;
}

}  // namespace

// The best of twelve: the first round warms the file cache and fontconfig's.
BENCHMARK(Start)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(12);

BENCHMARK_MAIN();
