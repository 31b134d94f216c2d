// vantor-standin as the demo uses it, against the monitor's side of each exchange: the message
// line read back as the intake reads it, the pipe and the door datagram sent by the link library,
// the refresh message received by a window listener, the presence directory counted as the
// window counts it.  Traffic stays on 127.0.0.1 and abstract Unix sockets.

#include "link/contract.h"
#include "link/door_command.h"
#include "link/door_frame.h"
#include "link/pipe_request.h"
#include "platform/codepage.h"
#include "platform/files.h"
#include "platform/notify.h"
#include "platform/pipe.h"
#include "record/message_line.h"
#include "record/swipe_record.h"
#include "tests/support/temp_dir.h"
#include "tests/tools/standin/child_process.h"
#include "utility/environment.h"
#include "utility/text.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <unistd.h>

namespace vantor {
namespace {

namespace fs = std::filesystem;
using test::ChildProcess;
using test::run_tool;
using test::TempDir;
using test::wait_for_text;

// Fixed at build time and used as argv[0], so it must be a path the spawn can open as it is.
const std::string standin = VANTOR_STANDIN_EXE;

// Appends the process id so that test processes running side by side use different names; e.g.
// unique("standin-pipe") in process 4242 gives "standin-pipe-4242".
std::string unique(const char* what) {
    return std::string(what) + "-" + std::to_string(::getpid());
}

// Wraps parse_message_line, which fills a record passed to it, so that a test can compare one
// field inline.
SwipeRecord parse(const std::string& text) {
    SwipeRecord record;
    parse_message_line(record, text);
    return record;
}

// Takes msg.txt away as the monitor's intake does (rename, read, delete); empty when none came.
std::string take_message(const TempDir& home, int timeout_ms) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    const fs::path taken = home.path() / "taken.txt";
    // rename fails while msg.txt does not exist, so this polls every 5 ms. Once it succeeds,
    // msg.txt is gone, and the feed test counts that as the monitor having taken the message.
    while (std::rename((home.path() / "msg.txt").c_str(), taken.c_str()) != 0) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return {};
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // The file is read under its new name, so a fresh msg.txt written in the meantime is neither
    // read nor removed here.
    std::string text = TempDir::read(taken);
    fs::remove(taken);
    return text;
}

TEST(Standin, SwipeWritesOneGbkMessageLine) {
    TempDir home;
    ASSERT_EQ(run_tool({standin, "swipe", "--home", home.path().string(), "--name", "张三",
                        "--id-number", "110101199001011234", "--device", "东门-192.168.1.20:6000",
                        "--verify-result", "正常", "--door-number", "2"}),
              0);
    const std::string text = TempDir::read(home.path() / "msg.txt");
    // If msg.txt were missing or shorter than two bytes, substr would throw std::out_of_range and
    // the test would fail there.
    EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
    const SwipeRecord record = parse(text);
    // Name, device and verify result are compared against gbk() of the UTF-8 literals. The id
    // number and the address part of the device are compared as they are.
    EXPECT_EQ(record.name, gbk("张三"));
    EXPECT_EQ(record.id_number, "110101199001011234");
    EXPECT_EQ(record.device, gbk("东门") + "-192.168.1.20:6000");
    EXPECT_EQ(record.verify_result, gbk("正常"));
    EXPECT_EQ(record.door_number(), "2");
    // Only the length is checked, because the value comes from the clock when the tool runs.
    EXPECT_EQ(record.swipe_time.size(), 19u); // stamped now
    // Only msg.txt: the aside copy was renamed into place.
    EXPECT_EQ(std::distance(fs::directory_iterator(home.path()), fs::directory_iterator()), 1);

    // A line file in UTF-8 is written as GBK, byte for byte otherwise.
    const std::string line = home.write("line.txt", "2026-01-02 03:04:05\t李四\t\t\t\t\t42\n");
    ASSERT_EQ(run_tool({standin, "swipe", "--home", home.path().string(), "--line", line}), 0);
    // The empty fields between the tabs and the final LF come through unchanged. Only the name's
    // bytes differ from the input line.
    EXPECT_EQ(TempDir::read(home.path() / "msg.txt"),
              "2026-01-02 03:04:05\t" + gbk("李四") + "\t\t\t\t\t42\n");

    // Both a --home that does not exist and the misspelled --nmae are expected to give exit code
    // 2.
    EXPECT_EQ(run_tool({standin, "swipe", "--home", (home.path() / "missing").string()}), 2);
    EXPECT_EQ(run_tool({standin, "swipe", "--home", home.path().string(), "--nmae", "x"}), 2);
}

TEST(Standin, FeedWritesEachSwipeOnlyAfterTheMonitorTookThePrevious) {
    TempDir home;
    TempDir source;
    // The photo path in people.tsv is relative to the people file's directory. The last check
    // finds these bytes copied under home/img, named by the id number.
    source.write("photos/one.jpg", "not really a jpeg");
    // Holds a comment line, a header naming the columns, a blank line and two people, the second
    // without a photo column. With --count 3 the feed comes back to the first person, as names
    // below expects.
    const std::string people = source.write(
        "people.tsv", "# demo people\n"
                      "name\tid_number\tdevice\tverify_result\tphoto\n"
                      "张三\t110101199001011234\t东门-127.0.0.1:6000\t正常\tphotos/one.jpg\n"
                      "\n"
                      "李四\t220202199202022345\t西门-127.0.0.1:6000\t黑名单\n");
    // --interval 0 removes any pause between swipes, so only the hand-over of msg.txt keeps one
    // swipe apart from the next.
    ChildProcess feed({standin, "feed", "--home", home.path().string(), "--people", people,
                       "--count", "3", "--interval", "0", "--timeout", "30000"},
                      "", "");
    ASSERT_TRUE(feed.started());

    // The first id number appearing in msg.txt shows that the tool has written its first swipe.
    ASSERT_TRUE(wait_for_text((home.path() / "msg.txt").string(), "110101199001011234", 30000));
    // While nobody takes the message, the next swipe must not replace it (the first take below
    // would then see the second person).
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const std::string names[] = {gbk("张三"), gbk("李四"), gbk("张三")};
    for (const auto& name : names) {
        const std::string text = take_message(home, 30000);
        ASSERT_FALSE(text.empty());
        EXPECT_EQ(parse(text).name, name);
    }
    // The feed is expected to exit 0 after the third message has been taken. If it does not, wait
    // kills it after 30 s and returns nullopt, which fails the comparison.
    EXPECT_EQ(feed.wait(30000), 0);
    EXPECT_EQ(TempDir::read(home.path() / "img" / "110101199001011234.jpg"), "not really a jpeg");
}

TEST(Standin, FeedGivesUpWhenNoMonitorTakesTheMessage) {
    TempDir home;
    // A msg.txt already present stands for a message no monitor took. With --timeout 200 the feed
    // is expected to give up with exit code 1 and leave that file as it was.
    home.write("msg.txt", "pending");
    const std::string people = home.write("people.tsv", "name\tid_number\nA\t1\n");
    EXPECT_EQ(run_tool({standin, "feed", "--home", home.path().string(), "--people", people,
                        "--timeout", "200"}),
              1);
    EXPECT_EQ(TempDir::read(home.path() / "msg.txt"), "pending");

    // A header column the feed does not know, such as shoe_size, is also expected to give exit
    // code 1.
    const std::string bad = home.write("bad.tsv", "name\tshoe_size\nA\t42\n");
    EXPECT_EQ(run_tool({standin, "feed", "--home", home.path().string(), "--people", bad}), 1);
}

class StandinService : public ::testing::Test {
protected:
    // home_ is entered, and set_program_directory points at the same directory. A config.ini
    // written there is read by the link library calls made in this process, and by the tool when
    // it is given --home.
    StandinService() : home_(true) { set_program_directory(home_.path().string()); }
    TempDir home_;
};

TEST_F(StandinService, PipeServeRecordsTheDoorCommand) {
    const std::string name = unique("standin-pipe");
    home_.write("config.ini", "[net]\npipe-server=127.0.0.1\npipe-name=" + name + "\n");
    const std::string log = home_.file("pipe.log");
    const std::string err = home_.file("serve.err");
    ChildProcess serve(
        {standin, "pipe-serve", "--home", home_.path().string(), "--log", log, "--count", "1"}, "",
        err);
    // The client may send only after the tool has written "serving" to standard error. If waiting
    // times out, the error file's contents are streamed into the failure message.
    ASSERT_TRUE(wait_for_text(err, "serving", 30000)) << TempDir::read(err);

    // With only the pipe settings configured, open_door takes the pipe route. The device address
    // and door number 2 should then show up in the tool's log.
    const DoorOpening opening = open_door(gbk("门") + "-192.168.1.20:6000", 2);
    EXPECT_EQ(opening.result, SendResult::sent);
    EXPECT_EQ(serve.wait(30000), 0);

    // The expected frame is built with the same door number, 2, and compared as hex against what
    // the tool logged.
    const DoorFrame frame = build_pipe_frame(2, 3000, true);
    const std::string recorded = TempDir::read(log);
    EXPECT_NE(recorded.find("\"length\":92"), std::string::npos) << recorded;
    EXPECT_NE(recorded.find("\"address\":\"192.168.1.20:6000\""), std::string::npos) << recorded;
    EXPECT_NE(recorded.find("\"value24\":48,\"value44\":0,\"value48\":1"), std::string::npos);
    EXPECT_NE(recorded.find("\"frame\":\"" + bytes_to_hex(frame.buffer.data(), frame.size) + "\""),
              std::string::npos)
        << recorded;
}

TEST_F(StandinService, PipeServeWithoutReplyHoldsTheConnectionUntilTheClientGivesUp) {
    const std::string name = unique("standin-hung");
    home_.write("config.ini", "[net]\npipe-name=" + name + "\n");
    const std::string log = home_.file("pipe.log");
    const std::string err = home_.file("serve.err");
    ChildProcess serve({standin, "pipe-serve", "--home", home_.path().string(), "--log", log,
                        "--count", "1", "--no-reply"},
                       "", err);
    ASSERT_TRUE(wait_for_text(err, "serving", 30000)) << TempDir::read(err);

    // Connects through the local socket layer instead of open_door, so the test decides when the
    // client closes.
    LocalSocket client = connect_pipe(format_pipe_path("127.0.0.1", name));
    ASSERT_TRUE(client.valid());
    const std::string request = "a request";
    ASSERT_EQ(client.send_packet(request.data(), request.size()),
              static_cast<long>(request.size()));
    // "length":9 matches the nine bytes of "a request". It shows the tool has read the packet
    // before the client checks for a reply.
    ASSERT_TRUE(wait_for_text(log, "\"length\":9", 30000));
    // Taken and logged, but neither answered nor hung up: nothing to read on the client's end
    // (a hang-up would read as the end of the connection at once).
    EXPECT_FALSE(client.wait_readable(300));
    // Served its one request, it ends once the client has given up.
    client.close();
    EXPECT_EQ(serve.wait(30000), 0);
}

TEST_F(StandinService, UdpListenRecordsTheDoorDatagram) {
    const std::string log = home_.file("udp.log");
    const std::string err = home_.file("udp.err");
    // --port 0 lets the system choose a free port, and the tool reports the port it got on
    // standard error.
    ChildProcess listen({standin, "udp-listen", "--port", "0", "--log", log, "--count", "1"}, "",
                        err);
    ASSERT_TRUE(wait_for_text(err, "listening on 127.0.0.1:", 30000)) << TempDir::read(err);
    const std::string said = TempDir::read(err);
    const std::string port = trim(said.substr(said.rfind(':') + 1), blank_set);

    home_.write("config.ini", "[common]\ndev-version=0\n[net]\ndev-admin-port=" + port + "\n");
    EXPECT_EQ(open_door("gate-127.0.0.1:6000", 0).result, SendResult::sent);
    EXPECT_EQ(listen.wait(30000), 0);

    // With no open-delay in config.ini, the datagram is expected to carry 3000. The admin test
    // below sets open-delay=5 and expects build_datagram_frame(5).
    const DoorFrame frame = build_datagram_frame(3000);
    EXPECT_NE(TempDir::read(log).find("\"bytes\":\"" +
                                      bytes_to_hex(frame.buffer.data(), frame.size) + "\""),
              std::string::npos)
        << TempDir::read(log);
}

TEST_F(StandinService, NotifyPostsTheRefreshMessageToThePublishedHandle) {
    // Derived from the process id so that concurrent test processes use different handles; e.g.
    // process 100 gives -805. handle - 1 is then one that no listener in this process has
    // published.
    const int handle = -(static_cast<int>(::getpid()) * 8 + 5);
    WindowMessageListener window(handle);
    ASSERT_TRUE(window.valid());

    // Runs before any config.ini exists, so the case of a missing handle is checked before the
    // listener's handle is written.
    EXPECT_EQ(run_tool({standin, "notify", "--home", home_.path().string()}), 1); // no handle
    home_.write("config.ini", "[mon]\nhandle=" + std::to_string(handle) + "\n");
    EXPECT_EQ(run_tool({standin, "notify", "--home", home_.path().string()}), 0);
    // The listener created above receives what the tool posted to its handle.
    EXPECT_EQ(window.next_message(), contract::refresh_message);

    home_.write("config.ini", "[mon]\nhandle=" + std::to_string(handle - 1) + "\n");
    EXPECT_EQ(run_tool({standin, "notify", "--home", home_.path().string()}), 1); // nobody there
}

TEST_F(StandinService, PresenceKeepsOneDirectoryPerPersonInside) {
    const std::string home = home_.path().string();
    // The day directory's name comes from formatting the current time with the contract pattern.
    // It is joined to home with a backslash, as resolve_program_path joins paths in the config
    // tests.
    const std::string day = home + "\\" + format_now(contract::presence_directory_pattern);
    // The first id number goes in twice. The count of 2 afterwards shows that a repeated "in"
    // keeps a single directory for that person.
    for (const char* id : {"110101199001011234", "220202199202022345", "110101199001011234"}) {
        EXPECT_EQ(run_tool({standin, "presence", "--home", home, "in", id}), 0);
    }
    EXPECT_EQ(count_subdirectories(day), 2);
    EXPECT_EQ(run_tool({standin, "presence", "--home", home, "out", "110101199001011234"}), 0);
    EXPECT_EQ(count_subdirectories(day), 1);
    // Taking out an id that never went in still exits 0.
    EXPECT_EQ(run_tool({standin, "presence", "--home", home, "out", "nobody"}), 0);

    // Ids that reach outside the day directory, such as ../escape and .., give exit code 2. The
    // checks after them show that nothing appeared at stat/escape and no person was removed.
    EXPECT_EQ(run_tool({standin, "presence", "--home", home, "in", "../escape"}), 2);
    EXPECT_EQ(run_tool({standin, "presence", "--home", home, "out", ".."}), 2);
    EXPECT_FALSE(fs::exists(home_.path() / "stat" / "escape"));
    EXPECT_EQ(count_subdirectories(day), 1);
}

#ifdef VANTOR_ADMIN_EXE
// Compiled only when the build provides VANTOR_ADMIN_EXE. Checks the JSON that the admin tool's
// frame command prints, first for the pipe route and then for the datagram route.
TEST_F(StandinService, AdminFramePrintsWhatTheButtonWouldSend) {
    const std::string out = home_.file("frame.json");
    home_.write("config.ini", "[net]\npipe-name=brevon-q2\n");
    ASSERT_EQ(run_tool({VANTOR_ADMIN_EXE, "frame", "--device", "东门-192.168.1.20:6000",
                        "--door-number", "1", "--home", home_.path().string(), "--json"},
                       out),
              0);
    // --door-number 1 on the command line is matched against a frame built for 0. Only the first
    // 36 bytes of that frame are compared below.
    const DoorFrame pipe_frame = build_pipe_frame(0, 3000, true);
    const std::string json = TempDir::read(out);
    EXPECT_NE(json.find("\"route\":\"pipe\""), std::string::npos) << json;
    EXPECT_NE(json.find(R"("destination":"\\\\127.0.0.1\\PIPE\\brevon-q2")"), std::string::npos)
        << json;
    EXPECT_NE(json.find("\"frame\":\"" + bytes_to_hex(pipe_frame.buffer.data(), 36) + "\""),
              std::string::npos);
    EXPECT_NE(json.find("\"request\":\"3139322e3136382e312e32303a36303030"), std::string::npos);

    // With this config the tool is expected to take the datagram route. The destination port comes
    // from dev-admin-port, and the frame is built from open-delay.
    home_.write("config.ini",
                "[common]\ndev-version=0\nopen-delay=5\n[net]\ndev-admin-port=7000\n");
    ASSERT_EQ(run_tool({VANTOR_ADMIN_EXE, "frame", "--device", "gate-192.168.1.20:6000", "--home",
                        home_.path().string(), "--json"},
                       out),
              0);
    const DoorFrame datagram = build_datagram_frame(5);
    const std::string second = TempDir::read(out);
    EXPECT_NE(second.find("\"route\":\"datagram\",\"destination\":\"192.168.1.20:7000\""),
              std::string::npos)
        << second;
    EXPECT_NE(second.find("\"frame\":\"" + bytes_to_hex(datagram.buffer.data(), 35) + "\""),
              std::string::npos);

    // A device name that ends right after the dash is expected to make frame fail with exit code
    // 1.
    EXPECT_EQ(
        run_tool({VANTOR_ADMIN_EXE, "frame", "--device", "gate-", "--home", home_.path().string()}),
        1);
}
#endif

} // namespace
} // namespace vantor
