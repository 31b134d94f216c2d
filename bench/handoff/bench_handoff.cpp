// bench_handoff: how fast a swipe reaches the screen, how many the window takes a second, and
// how often an idle monitor wakes up.
//
//   bench_handoff [--swipes N]        latency, N swipes each way (default 200)
//   bench_handoff --soak [--swipes N] throughput and memory through the real window (10,000)
//   bench_handoff --idle [--seconds S] wake-ups a second of an idle window (10 s each)
//
// Latency: a writer thread delivers each message as the service does (written beside msg.txt,
// then renamed onto it), waits until it has been taken, pauses a random 0-20 ms (0-100 ms for
// the tick) and writes the next.  From the rename it measures:
//  - bare inotify: a thread of its own on a DirectoryWatch that renames msg.txt away at each
//    event, nothing else (the floor);
//  - QFileSystemWatcher: the same on Qt's watcher (directoryChanged, then a look at msg.txt);
//  - hand-off thread: the monitor's MessageHandoff, rename to its queued callback;
//  - tick only: a MessageHandoff that cannot watch, poked every 100 ms as the window's timer does
//    (the monitor before the hand-off thread, and the monitor on a network share);
//  - window: the real main window (offscreen), rename to the swipe's row appended (shown).
// Prints p50, p95, p99 and the worst, in milliseconds.
//
// Soak: the real window takes N swipes written one after another (the writer waits until
// msg.txt is gone); prints swipes a second, whether every swipe is listed once and in order, and
// the resident memory at 0, 1,000, 5,000 and 10,000 swipes.
//
// Idle: the real window with no swipes: context switches of all the process's threads a second,
// over S seconds, before any sound, right after one sound (device still open), and once the
// sound device has closed again.  SDL_AUDIODRIVER defaults to "dummy" here.

#include "app/dialogs.h"
#include "app/handoff.h"
#include "app/message_sinks.h"
#include "app/recent_model.h"
#include "app/vantor_dlg.h"
#include "platform/codepage.h"
#include "platform/dir_watch.h"
#include "platform/sound.h"
#include "record/message_line.h"
#include "utility/environment.h"

#include <QApplication>
#include <QEventLoop>
#include <QFileSystemWatcher>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

fs::path make_home() {
    const std::string parent = fs::exists("/dev/shm") ? "/dev/shm" : "/tmp";
    std::string pattern = parent + "/vantor-handoff-XXXXXX";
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
    r.id_number = std::to_string(i);
    r.device = vantor::gbk("东门入口") + "-127.0.0.1:6000";
    r.verify_result = vantor::gbk("正常");
    return vantor::format_message_line(r) + "\r\n";
}

double ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

void report(const char* what, std::vector<double> v) {
    if (v.empty()) {
        std::printf("  %-22s no samples\n", what);
        return;
    }
    std::sort(v.begin(), v.end());
    const auto at = [&](double p) {
        return v[static_cast<std::size_t>(p * static_cast<double>(v.size() - 1))];
    };
    std::printf("  %-22s p50 %7.3f  p95 %7.3f  p99 %7.3f  worst %7.3f ms  (%zu)\n", what, at(0.50),
                at(0.95), at(0.99), v.back(), v.size());
}

// Delivers `count` messages into `home`, each once the previous one is gone, and records when
// each was renamed into place.  `pause_ms` is the largest random pause between them.
class Writer {
public:
    Writer(fs::path home, int count, int pause_ms, bool in_place = false)
        : home_(std::move(home)), count_(count), pause_ms_(pause_ms), in_place_(in_place),
          renamed_(static_cast<std::size_t>(count)) {}

    void run() {
        std::mt19937 random(12345);
        std::uniform_int_distribution<int> pause(0, pause_ms_ * 1000);
        for (int i = 0; i < count_; ++i) {
            const auto before = Clock::now();
            if (in_place_) {
                // A service that writes the file where it stands, in two pieces.
                const std::string text = message(i);
                std::ofstream out(home_ / "msg.txt", std::ios::binary);
                out << text.substr(0, text.size() / 2) << std::flush;
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
                out << text.substr(text.size() / 2);
            } else {
                std::ofstream(home_ / "msg.part", std::ios::binary) << message(i);
                fs::rename(home_ / "msg.part", home_ / "msg.txt");
            }
            renamed_[static_cast<std::size_t>(i)] = before;
            std::error_code ec;
            const auto give_up = Clock::now() + std::chrono::seconds(10);
            while (fs::exists(home_ / "msg.txt", ec) && Clock::now() < give_up) {
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
            std::this_thread::sleep_for(std::chrono::microseconds(pause(random)));
        }
        done_ = true;
    }
    Clock::time_point renamed(std::size_t i) const { return renamed_[i]; }
    bool done() const { return done_; }

private:
    fs::path home_;
    int count_;
    int pause_ms_;
    bool in_place_;
    std::vector<Clock::time_point> renamed_;
    std::atomic<bool> done_{false};
};

// Latencies of a consumer that calls `taken(i)` on any thread when it has message i.
struct Taken {
    std::mutex lock;
    std::vector<Clock::time_point> at;
    std::atomic<int> incomplete{0};
    // Reads what was taken at once, as the monitor does, and counts a message cut short.
    void check(const fs::path& file, std::size_t i) {
        std::ifstream in(file, std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(in)), {});
        if (text != message(static_cast<int>(i))) {
            ++incomplete;
        }
    }
    void note(std::size_t i) {
        const auto now = Clock::now();
        std::lock_guard guard(lock);
        if (at.size() <= i) {
            at.resize(i + 1);
        }
        at[i] = now;
    }
    std::vector<double> latencies(const Writer& writer, std::size_t count) {
        std::lock_guard guard(lock);
        std::vector<double> out;
        for (std::size_t i = 0; i < count && i < at.size(); ++i) {
            if (at[i] != Clock::time_point{}) {
                out.push_back(ms(at[i] - writer.renamed(i)));
            }
        }
        return out;
    }
};

std::vector<double> bare_inotify(const fs::path& home, int count, bool in_place = false,
                                 int* incomplete = nullptr) {
    Writer writer(home, count, 20, in_place);
    Taken taken;
    std::atomic<bool> stop{false};
    vantor::DirectoryWatch watch(home.string());
    std::thread consumer([&] {
        std::size_t next = 0;
        while (!stop) {
            const auto batch = watch.wait(100);
            for (const auto& event : batch.events) {
                if (event.name == "msg.txt" &&
                    event.kind == vantor::DirectoryEvent::Kind::complete &&
                    ::rename((home / "msg.txt").c_str(), (home / "tmp/taken.txt").c_str()) == 0) {
                    taken.check(home / "tmp/taken.txt", next);
                    taken.note(next++);
                }
            }
        }
    });
    writer.run();
    stop = true;
    watch.wake();
    consumer.join();
    if (incomplete != nullptr) {
        *incomplete = taken.incomplete;
    }
    return taken.latencies(writer, static_cast<std::size_t>(count));
}

std::vector<double> qt_watcher(const fs::path& home, int count, bool in_place = false,
                               int* incomplete = nullptr) {
    Writer writer(home, count, 20, in_place);
    Taken taken;
    QThread thread;
    QFileSystemWatcher* watcher = new QFileSystemWatcher;
    watcher->moveToThread(&thread);
    std::size_t next = 0;
    QObject::connect(
        watcher, &QFileSystemWatcher::directoryChanged, watcher,
        [&](const QString&) {
            if (::rename((home / "msg.txt").c_str(), (home / "tmp/taken.txt").c_str()) == 0) {
                taken.check(home / "tmp/taken.txt", next);
                taken.note(next++);
            }
        },
        Qt::DirectConnection);
    QObject::connect(&thread, &QThread::finished, watcher, &QObject::deleteLater);
    thread.start();
    QMetaObject::invokeMethod(
        watcher, [&] { watcher->addPath(QString::fromStdString(home.string())); },
        Qt::BlockingQueuedConnection);
    writer.run();
    thread.quit();
    thread.wait();
    if (incomplete != nullptr) {
        *incomplete = taken.incomplete;
    }
    return taken.latencies(writer, static_cast<std::size_t>(count));
}

std::vector<double> handoff(const fs::path& home, int count, bool watch) {
    fs::current_path(home);
    Writer writer(home, count, watch ? 20 : 100);
    Taken taken;
    std::atomic<std::size_t> next{0};
    vantor::MessageHandoff::Callbacks callbacks;
    callbacks.queued = [&](const std::string& path) {
        taken.note(next++);
        vantor::take_queued_message(path);
    };
    vantor::MessageHandoff handoff(4242, watch ? home.string() : (home / "no-such").string(),
                                   std::move(callbacks));
    std::atomic<bool> stop{false};
    std::thread ticker([&] {
        // The window's timer: every 100 ms, a look at msg.txt and a poke when one is there.
        while (!stop) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            if (fs::exists(home / "msg.txt")) {
                handoff.poke();
            }
        }
    });
    writer.run();
    stop = true;
    ticker.join();
    return taken.latencies(writer, static_cast<std::size_t>(count));
}

std::vector<double> window_shown(const fs::path& home, int count) {
    fs::current_path(home);
    vantor::set_program_directory(vantor::utf8_to_gbk(home.string()));
    vantor::ScriptedDialogs dialogs;
    vantor::MessageSinks sinks(dialogs);
    vantor::CVantorDlg window(dialogs);
    window.show();
    (void)QTest::qWaitForWindowExposed(&window);
    Writer writer(home, count, 20);
    Taken shown;
    vantor::RecentRecordsModel* model = &window.recent();
    QObject::connect(
        model, &QAbstractItemModel::rowsInserted, model, [&](const QModelIndex&, int first, int) {
            shown.note(static_cast<std::size_t>(std::stoi(model->record(first).id_number)));
        });
    std::thread thread([&] { writer.run(); });
    while (!writer.done()) {
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    thread.join();
    QApplication::processEvents();
    return shown.latencies(writer, static_cast<std::size_t>(count));
}

int run_latency(int count) {
    std::printf("rename of msg.txt to the message taken / shown, %d swipes each, idle machine\n",
                count);
    struct Way {
        const char* name;
        std::function<std::vector<double>(const fs::path&)> run;
    };
    const Way ways[] = {
        {"bare inotify", [&](const fs::path& h) { return bare_inotify(h, count); }},
        {"QFileSystemWatcher", [&](const fs::path& h) { return qt_watcher(h, count); }},
        {"hand-off thread", [&](const fs::path& h) { return handoff(h, count, true); }},
        {"tick only (100 ms)", [&](const fs::path& h) { return handoff(h, count, false); }},
        {"window: shown", [&](const fs::path& h) { return window_shown(h, count); }},
    };
    for (const Way& way : ways) {
        const fs::path home = make_home();
        report(way.name, way.run(home));
        fs::current_path("/");
        fs::remove_all(home);
    }
    // A service that writes msg.txt in place: a watcher that wakes when the file is created
    // (Qt's reports directory changes, not the close of a file) may take it half written.
    std::printf("service writing msg.txt in place (two writes 2 ms apart): messages read cut "
                "short\n");
    for (const bool qt : {false, true}) {
        const fs::path home = make_home();
        int incomplete = 0;
        const auto latencies = qt ? qt_watcher(home, count, true, &incomplete)
                                  : bare_inotify(home, count, true, &incomplete);
        std::printf("  %-22s %d of %zu\n", qt ? "QFileSystemWatcher" : "inotify close/move",
                    incomplete, latencies.size());
        fs::current_path("/");
        fs::remove_all(home);
    }
    return 0;
}

long resident_kb() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0;
    long resident = 0;
    statm >> pages >> resident;
    return resident * (::sysconf(_SC_PAGESIZE) / 1024);
}

int run_soak(int count) {
    const fs::path home = make_home();
    fs::current_path(home);
    vantor::set_program_directory(vantor::utf8_to_gbk(home.string()));
    vantor::ScriptedDialogs dialogs;
    vantor::MessageSinks sinks(dialogs);
    auto window = std::make_unique<vantor::CVantorDlg>(dialogs);
    window->show();
    (void)QTest::qWaitForWindowExposed(window.get());
    QApplication::processEvents();
    std::vector<std::pair<int, long>> memory{{0, resident_kb()}};
    vantor::RecentRecordsModel* model = &window->recent();
    QObject::connect(model, &QAbstractItemModel::rowsInserted, model,
                     [&](const QModelIndex&, int, int last) {
                         const int n = last + 1;
                         if (n == 1000 || n == 5000 || n == 10000) {
                             memory.emplace_back(n, resident_kb());
                         }
                     });
    Writer writer(home, count, 0);
    const auto start = Clock::now();
    std::thread thread([&] { writer.run(); });
    while (!writer.done() || model->size() < static_cast<std::size_t>(count)) {
        QApplication::processEvents(QEventLoop::AllEvents, 5);
        if (ms(Clock::now() - start) > 600000) {
            break;
        }
    }
    const double seconds = ms(Clock::now() - start) / 1000.0;
    thread.join();
    bool in_order = model->size() == static_cast<std::size_t>(count);
    for (std::size_t i = 0; in_order && i < model->size(); ++i) {
        in_order = model->record(static_cast<int>(i)).id_number == std::to_string(i);
    }
    std::printf("soak through the real window: %zu of %d swipes listed in %.2f s: %.0f swipes a "
                "second; every swipe once and in order: %s\n",
                model->size(), count, seconds, static_cast<double>(model->size()) / seconds,
                in_order ? "yes" : "NO");
    std::printf("  resident memory:");
    for (const auto& [n, kb] : memory) {
        std::printf("  %d swipes %.1f MB", n, static_cast<double>(kb) / 1024.0);
    }
    std::printf("\n");
    window.reset();
    fs::current_path("/");
    fs::remove_all(home);
    return in_order ? 0 : 1;
}

// Context switches of every thread of this process so far.
long context_switches() {
    long total = 0;
    std::error_code ec;
    for (const auto& task : fs::directory_iterator("/proc/self/task", ec)) {
        std::ifstream status(task.path() / "status");
        std::string line;
        while (std::getline(status, line)) {
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0 ||
                line.rfind("nonvoluntary_ctxt_switches:", 0) == 0) {
                total += std::atol(line.substr(line.find(':') + 1).c_str());
            }
        }
    }
    return total;
}

// The window's own event loop for `seconds` (QTest::qWait would wake every 10 ms itself).
double wakeups_per_second(int seconds) {
    QEventLoop loop;
    QTimer::singleShot(seconds * 1000, &loop, &QEventLoop::quit);
    const long before = context_switches();
    loop.exec();
    return static_cast<double>(context_switches() - before) / seconds;
}

void write_wave(const fs::path& path) {
    const int rate = 8000;
    const std::uint32_t samples = rate / 4; // a quarter of a second
    std::ofstream out(path, std::ios::binary);
    const auto u32 = [&](std::uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
    const auto u16 = [&](std::uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
    out.write("RIFF", 4);
    u32(36 + samples * 2);
    out.write("WAVEfmt ", 8);
    u32(16);
    u16(1);
    u16(1);
    u32(rate);
    u32(rate * 2);
    u16(2);
    u16(16);
    out.write("data", 4);
    u32(samples * 2);
    for (std::uint32_t i = 0; i < samples; ++i) {
        u16(static_cast<std::uint16_t>(i % 20 < 10 ? 6000 : -6000));
    }
}

int run_idle(int seconds) {
    const fs::path home = make_home();
    write_wave(home / "normal.wav");
    std::ofstream(home / "config.ini") << "[data]\nnormal-wave=normal.wav\n";
    fs::current_path(home);
    vantor::set_program_directory(vantor::utf8_to_gbk(home.string()));
    vantor::ScriptedDialogs dialogs;
    vantor::MessageSinks sinks(dialogs);
    auto window = std::make_unique<vantor::CVantorDlg>(dialogs);
    window->show();
    (void)QTest::qWaitForWindowExposed(window.get());
    QTest::qWait(500);
    std::printf("idle wake-ups a second (context switches of all threads; SDL_AUDIODRIVER=%s)\n",
                std::getenv("SDL_AUDIODRIVER"));
    std::printf("  before any sound:               %6.1f\n", wakeups_per_second(seconds));
    // One swipe of the normal category plays the wave.
    std::ofstream(home / "msg.part", std::ios::binary) << message(1);
    fs::rename(home / "msg.part", home / "msg.txt");
    (void)QTest::qWaitFor([&] { return window->recent().size() == 1; }, 5000);
    QTest::qWait(500);
    std::printf("  sound over, device still open:  %6.1f  (%.1f s, the idle delay)\n",
                wakeups_per_second(2), 2.0);
    (void)QTest::qWaitFor([] { return !vantor::sound_device_open(); }, 10000);
    std::printf("  device closed again:            %6.1f\n", wakeups_per_second(seconds));
    // What it was before the device closed when idle.
    vantor::sound_set_idle_close(std::chrono::milliseconds(-1));
    vantor::sound_play(vantor::utf8_to_gbk((home / "normal.wav").string()), false);
    QTest::qWait(1000);
    std::printf("  device kept open (as before):   %6.1f\n", wakeups_per_second(seconds));
    window.reset();
    vantor::sound_shutdown();
    fs::current_path("/");
    fs::remove_all(home);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    ::setenv("SDL_AUDIODRIVER", "dummy", 0);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    int swipes = -1;
    int seconds = 10;
    enum class Mode { latency, soak, idle } mode = Mode::latency;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--swipes" && i + 1 < argc) {
            swipes = std::max(1, std::atoi(argv[++i]));
        } else if (arg == "--seconds" && i + 1 < argc) {
            seconds = std::max(1, std::atoi(argv[++i]));
        } else if (arg == "--soak") {
            mode = Mode::soak;
        } else if (arg == "--idle") {
            mode = Mode::idle;
        } else {
            std::fprintf(stderr, "usage: bench_handoff [--swipes N] | --soak [--swipes N] | "
                                 "--idle [--seconds S]\n");
            return 2;
        }
    }
    int qt_argc = 1;
    QApplication app(qt_argc, argv);
    switch (mode) {
    case Mode::soak:
        return run_soak(swipes < 0 ? 10000 : swipes);
    case Mode::idle:
        return run_idle(seconds);
    case Mode::latency:
        break;
    }
    return run_latency(swipes < 0 ? 200 : swipes);
}
