// photo_draw: what the window's photo frame costs to draw a photo, per photo and per way.
//
//   photo_draw [--repaints N] [--dir PARENT]
//
// Photos (in a temporary folder under PARENT, default /dev/shm when it exists): a card photo
// (102 x 126 BMP), a large photo within the caps (a 4096 x 4096 grey PNG) and a crafted one (a
// 9000 x 9000 grey PNG of about 80 KB, the kind that took 330 MB to draw).  Ways: "before", the
// frame as it drew until now (the whole file decoded and stretched at every repaint, no caps),
// and "now" (PhotoFrameCache).  Each pair runs in a child process of its own, which paints the
// photo into a 102 x 126 frame N times (default 20); printed: the first paint and the mean of
// the repaints after it in milliseconds, and the child's peak resident memory (that of a process
// that has drawn nothing is printed first).

#include "photo/photo_drawing.h"
#include "tests/support/crafted_image.h"

#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <QPainter>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const QSize frame(102, 126);

// The paint step as the frame ran it before: read, decode and stretch at every repaint.
void paint_before(const std::string& path, QPainter& painter) {
    QImageReader reader(QString::fromStdString(path));
    reader.setDecideFormatFromContent(true);
    reader.setAllocationLimit(0); // the reader's own default cap was the only one
    const QImage image = reader.read();
    if (!image.isNull()) {
        painter.drawImage(QPoint(0, 0),
                          image.scaled(frame, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    }
}

// One child: N paints of `path` the way `way` says; prints one line.
int run_child(int argc, char** argv, const std::string& path, const std::string& way,
              int repaints) {
    QGuiApplication app(argc, argv);
    vantor::PhotoFrameCache cache;
    QImage canvas(frame, QImage::Format_ARGB32);
    double first = 0;
    double rest = 0;
    for (int i = 0; i < repaints; ++i) {
        QPainter painter(&canvas);
        const auto start = Clock::now();
        if (way == "before") {
            paint_before(path, painter);
        } else if (way == "now") {
            cache.paint(path, painter, QRect(QPoint(0, 0), frame));
        }
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        (i == 0 ? first : rest) += ms;
    }
    std::printf("%.2f %.3f\n", first, repaints > 1 ? rest / (repaints - 1) : 0.0);
    return 0;
}

void write(const fs::path& file, const std::string& bytes) {
    std::ofstream(file, std::ios::binary).write(bytes.data(), static_cast<long>(bytes.size()));
}

// Runs one child and prints its line with the child's peak memory.
bool measure(const char* self, const std::string& label, const fs::path& photo,
             const char* way, int repaints) {
    int out[2];
    if (::pipe(out) != 0) {
        return false;
    }
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(out[1], STDOUT_FILENO);
        ::close(out[0]);
        ::close(out[1]);
        const std::string count = std::to_string(repaints);
        ::execl(self, self, "--child", photo.c_str(), way, count.c_str(),
                static_cast<char*>(nullptr));
        std::_Exit(127);
    }
    ::close(out[1]);
    char buffer[128] = {};
    const ssize_t n = ::read(out[0], buffer, sizeof buffer - 1);
    ::close(out[0]);
    int status = 0;
    struct rusage usage {};
    ::wait4(child, &status, 0, &usage);
    double first = 0;
    double mean = 0;
    if (n <= 0 || std::sscanf(buffer, "%lf %lf", &first, &mean) != 2) {
        std::fprintf(stderr, "child for %s %s gave no figures\n", label.c_str(), way);
        return false;
    }
    std::printf("%-28s %-7s %10.2f %12.3f %10.1f\n", label.c_str(), way, first, mean,
                static_cast<double>(usage.ru_maxrss) / 1024.0);
    return true;
}

} // namespace

int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    if (argc == 5 && std::strcmp(argv[1], "--child") == 0) {
        int child_argc = 1;
        return run_child(child_argc, argv, argv[2], argv[3], std::atoi(argv[4]));
    }
    int repaints = 20;
    std::string parent = fs::is_directory("/dev/shm") ? "/dev/shm" : "/tmp";
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--repaints") == 0) {
            repaints = std::max(1, std::atoi(argv[i + 1]));
        } else if (std::strcmp(argv[i], "--dir") == 0) {
            parent = argv[i + 1];
        }
    }
    std::string pattern = (fs::path(parent) / "vantor-photo-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    const fs::path dir = pattern;
    {
        int zero = 0;
        QGuiApplication app(zero, argv);
        QImage card(102, 126, QImage::Format_RGB32);
        card.fill(QColor(200, 190, 180));
        card.save(QString::fromStdString((dir / "card.bmp").string()), "BMP");
    }
    write(dir / "large.png", vantor::test::crafted_png(4096, 4096, true));
    write(dir / "crafted.png", vantor::test::crafted_png(9000, 9000, true));

    std::printf("%d paints into a %dx%d frame each\n", repaints, frame.width(), frame.height());
    std::printf("%-28s %-7s %10s %12s %10s\n", "photo", "way", "first ms", "repaint ms", "peak MB");
    const char* self = "/proc/self/exe";
    bool ok = measure(self, "(nothing drawn)", dir / "card.bmp", "none", 1);
    for (const char* name : {"card.bmp", "large.png", "crafted.png"}) {
        const std::string label =
            std::string(name) + " (" + std::to_string(fs::file_size(dir / name) / 1024) + " KB)";
        for (const char* way : {"before", "now"}) {
            ok = measure(self, label, dir / name, way, repaints) && ok;
        }
    }
    fs::remove_all(dir);
    return ok ? 0 : 1;
}
