// bench_intake: what one swipe costs the monitor window, and how long the window takes to appear.
//
//   bench_intake [--passes N] [--dir PARENT]      intake passes and memory
//   bench_intake --rows R [--passes N]             passes with R rows only (for profiling)
//   bench_intake --startup [--runs R]             process start to first painted window
//
// Intake: a main window (shown, offscreen unless QT_QPA_PLATFORM says otherwise) on a temporary
// home under PARENT (default /dev/shm when it exists) with 10, 10,000 and 100,000 records already
// in its list.  For each size, N times (default 300): the service's message is placed in the
// window's queue as the hand-off thread leaves it (not timed), then the window's take of it is
// timed: read, delete, parse, show (detail texts, photo choice, category sound), append one
// row and scroll to it.  Pending events, painting
// among them, are processed between passes and not timed.  Prints the median and the 90th
// percentile, and the ratio of the 100,000 median to the 10 median.  Then the resident memory
// added by 10,000 swipes taken the same way.
//
// Start-up: runs this program again as a child that starts the monitor as vantor-monitor does
// (CVantorApp, process-start values, the main window run modally) on a temporary home, and
// reports from the child's exec to the end of the main window's first paint (the child prints a
// line then and exits).  Best and median of R runs (default 5).

#include "app/dialogs.h"
#include "app/recent_model.h"
#include "app/vantor_app.h"
#include "app/vantor_dlg.h"
#include "platform/codepage.h"
#include "record/message_line.h"
#include "utility/config.h"
#include "utility/environment.h"

#include <QApplication>
#include <QTest>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <malloc.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

fs::path make_home(const std::string& parent) {
    std::string pattern = (fs::path(parent) / "vantor-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        std::perror("mkdtemp");
        std::exit(1);
    }
    const fs::path home = pattern;
    fs::create_directories(home / "tmp");
    fs::create_directories(home / "img");
    std::ofstream(home / "config.ini") << "[data]\nspecial-role-strings=special-guard\n";
    return home;
}

std::string message(int i) {
    vantor::SwipeRecord r;
    r.swipe_time = "2026-12-12 08:30:05";
    r.name = vantor::gbk("张三");
    r.sex = vantor::gbk("男");
    r.nation = vantor::gbk("汉");
    r.birthday = "19900101";
    r.address = vantor::gbk("北京市东城区景山前街4号");
    r.id_number = "1101011990010" + std::to_string(10000 + i % 90000);
    r.authority = vantor::gbk("北京市公安局东城分局");
    r.valid_from = "20200101";
    r.valid_until = "20400101";
    r.device = vantor::gbk("东门入口") + "-127.0.0.1:6000";
    r.verify_result = vantor::gbk("正常");
    r.door_state = "1";
    return vantor::format_message_line(r) + "\r\n";
}

// Bytes the heap has handed out and not taken back.
std::size_t heap_in_use() {
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd; // small blocks and mapped large ones
}

long resident_kb() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0;
    long resident = 0;
    statm >> pages >> resident;
    return resident * (::sysconf(_SC_PAGESIZE) / 1024);
}

double percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    return v[static_cast<std::size_t>(p * static_cast<double>(v.size() - 1))];
}

// One timed take of a message already in the queue (as the hand-off thread leaves it);
// microseconds.  `events` receives the time of the event processing that follows it (the view's
// deferred layout, and painting).
double timed_pass(vantor::CVantorDlg& window, const fs::path& home, const std::string& text,
                  double* events = nullptr) {
    static unsigned sequence = 0;
    const std::string name = "mon-win-1-" + std::to_string(++sequence) + ".txt";
    std::ofstream(home / "tmp" / name, std::ios::binary) << text;
    const auto start = Clock::now();
    window.desk()->message_queued(".\\tmp\\" + name);
    const auto stop = Clock::now();
    QApplication::processEvents();
    if (events != nullptr) {
        *events = std::chrono::duration<double, std::micro>(Clock::now() - stop).count();
    }
    return std::chrono::duration<double, std::micro>(stop - start).count();
}

int run_intake(int passes, const std::string& parent, const std::vector<int>& sizes) {
    const fs::path home = make_home(parent);
    vantor::set_program_directory(vantor::utf8_to_gbk(home.string()));
    fs::current_path(home);
    vantor::ScriptedDialogs dialogs;
    if (sizes.size() > 1) {
        vantor::CVantorDlg window(dialogs);
        window.show();
        (void)QTest::qWaitForWindowExposed(&window);
        for (int i = 0; i < 100; ++i) { // warm up allocators and caches
            timed_pass(window, home, message(i));
        }
        window.desk()->clear_recent();
        QApplication::processEvents();
        const std::size_t heap_before = heap_in_use();
        const long before = resident_kb();
        for (int i = 0; i < 10000; ++i) {
            timed_pass(window, home, message(i));
        }
        const long after = resident_kb();
        const std::size_t heap_after = heap_in_use();
        std::printf("memory added by 10,000 swipes (%zu rows): heap %.1f MB (%.0f bytes a swipe), "
                    "resident %.1f MB\n",
                    window.recent().size(),
                    static_cast<double>(heap_after - heap_before) / 1048576.0,
                    static_cast<double>(heap_after - heap_before) / 10000.0,
                    static_cast<double>(after - before) / 1024.0);
    }
    std::printf("intake pass (move, read, parse, show, append; painting excluded), %d passes\n",
                passes);
    double median_at_10 = 0;
    double median_at_100000 = 0;
    for (const int size : sizes) {
        vantor::CVantorDlg window(dialogs);
        for (int i = 0; i < size; ++i) {
            vantor::SwipeRecord r;
            vantor::parse_message_line(r, message(i));
            window.desk()->show_record(r);
        }
        window.show();
        (void)QTest::qWaitForWindowExposed(&window);
        QApplication::processEvents();
        std::vector<double> samples;
        std::vector<double> after;
        for (int i = 0; i < passes; ++i) {
            double events = 0;
            samples.push_back(timed_pass(window, home, message(i), &events));
            after.push_back(events);
        }
        const double median = percentile(samples, 0.5);
        std::printf("  %7d rows before: median %8.1f us, p90 %8.1f us   (events after it, "
                    "painting included: median %8.1f us)\n",
                    size, median, percentile(samples, 0.9), percentile(after, 0.5));
        if (size == 10) {
            median_at_10 = median;
        } else if (size == 100000) {
            median_at_100000 = median;
        }
    }
    if (median_at_10 > 0 && median_at_100000 > 0) {
        std::printf("  ratio 100,000 / 10: %.2f\n", median_at_100000 / median_at_10);
    }

    fs::current_path("/");
    fs::remove_all(home);
    return 0;
}

// --- start-up ------------------------------------------------------------------------------------

// The child: starts the monitor as main() does and reports the end of the first paint.
class FirstPaint final : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && !seen_ &&
            qobject_cast<vantor::CVantorDlg*>(watched) != nullptr) {
            seen_ = true;
            // Runs once this paint (and the rest of the event batch) is done.
            QMetaObject::invokeMethod(
                this,
                [] {
                    std::puts("painted");
                    std::fflush(stdout);
                    std::_Exit(0);
                },
                Qt::QueuedConnection);
        }
        return false;
    }

private:
    bool seen_ = false;
};

int run_startup_child(int argc, char** argv, const char* home) {
    vantor::set_program_directory(vantor::utf8_to_gbk(home));
    vantor::CVantorApp app(argc, argv);
    FirstPaint probe;
    app.installEventFilter(&probe);
    vantor::init_process_values();
    return app.run();
}

int run_startup(const char* self, int runs, const std::string& parent) {
    const fs::path home = make_home(parent);
    std::vector<double> samples;
    for (int i = 0; i < runs; ++i) {
        int out[2];
        if (::pipe(out) != 0) {
            return 1;
        }
        const auto start = Clock::now();
        const pid_t child = ::fork();
        if (child == 0) {
            ::dup2(out[1], STDOUT_FILENO);
            ::close(out[0]);
            ::close(out[1]);
            ::execl(self, self, "--startup-child", home.c_str(), static_cast<char*>(nullptr));
            std::_Exit(127);
        }
        ::close(out[1]);
        char buffer[64] = {};
        const ssize_t n = ::read(out[0], buffer, sizeof buffer - 1);
        const auto stop = Clock::now();
        ::close(out[0]);
        int status = 0;
        ::waitpid(child, &status, 0);
        if (n <= 0 || std::strncmp(buffer, "painted", 7) != 0) {
            std::fprintf(stderr, "start-up child did not report its first paint\n");
            return 1;
        }
        samples.push_back(std::chrono::duration<double, std::milli>(stop - start).count());
    }
    std::printf("start-up: process start to first painted window, %d runs (%s): best %.1f ms, "
                "median %.1f ms\n",
                runs, std::getenv("QT_QPA_PLATFORM") ? std::getenv("QT_QPA_PLATFORM") : "default",
                percentile(samples, 0.0), percentile(samples, 0.5));
    fs::remove_all(home);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    ::setenv("SDL_AUDIODRIVER", "dummy", 0);
    if (argc >= 3 && std::strcmp(argv[1], "--startup-child") == 0) {
        const char* home = argv[2];
        int child_argc = 1;
        return run_startup_child(child_argc, argv, home);
    }
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    int passes = 300;
    int runs = 5;
    bool startup = false;
    std::vector<int> sizes{10, 10000, 100000};
    std::string parent = fs::exists("/dev/shm") ? "/dev/shm" : fs::temp_directory_path().string();
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--passes" && i + 1 < argc) {
            passes = std::max(1, std::atoi(argv[++i]));
        } else if (arg == "--runs" && i + 1 < argc) {
            runs = std::max(1, std::atoi(argv[++i]));
        } else if (arg == "--dir" && i + 1 < argc) {
            parent = argv[++i];
        } else if (arg == "--rows" && i + 1 < argc) {
            sizes = {std::max(0, std::atoi(argv[++i]))};
        } else if (arg == "--startup") {
            startup = true;
        } else {
            std::fprintf(stderr,
                         "usage: bench_intake [--passes N] [--rows R] [--dir PARENT] | --startup "
                         "[--runs R]\n");
            return 2;
        }
    }
    if (startup) {
        return run_startup(argv[0], runs, parent);
    }
    int qt_argc = 1;
    QApplication app(qt_argc, argv);
    return run_intake(passes, parent, sizes);
}
