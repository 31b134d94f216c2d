// White and black list entries: the entry text, its cut, and the bytes that reach the files.

#include "lists/list_entry.h"
#include "platform/codepage.h"
#include "platform/files.h"
#include "tests/support/temp_dir.h"
#include "utility/clock.h"
#include "utility/text.h"

#include <algorithm>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>

namespace vantor::test {
namespace {

namespace fs = std::filesystem;

ShownPerson zhang() {
    return {"110101199001011234", gbk("张三"), gbk("男"), gbk("汉"),
            gbk("北京市东城区"),  "19900101"};
}

TEST(ListEntry, KeyAndTwentyOneFields) {
    const ShownPerson p = zhang();
    EXPECT_EQ(list_entry(p, "2024-05-01 08:00:00"),
              "\n110101199001011234=" + p.name + "#110101199001011234#" + p.sex + "#" + p.nation +
                  "#110101199001011234#" + p.address +
                  "#19900101######110101199001011234########\t;2024-05-01 08:00:00");

    // Whatever is missing, every field is there: always 20 '#'.
    const ShownPerson sparse{"X1", "X1", "", "", "", ""};
    const std::string entry = list_entry(sparse, "2024-05-01 08:00:00");
    EXPECT_EQ(std::count(entry.begin(), entry.end(), '#'), 20);
    EXPECT_EQ(entry, "\nX1=X1#X1###X1########X1########\t;2024-05-01 08:00:00");
}

TEST(ListEntry, LineBreaksInsideValuesBecomeBlanks) {
    ShownPerson p = zhang();
    p.name = "A\nB=C";
    p.address = "road\r\n9";
    const std::string entry = list_entry(p, "2024-05-01 08:00:00");
    EXPECT_EQ(std::count(entry.begin(), entry.end(), '\n'), 1);
    EXPECT_EQ(entry.find('\r'), std::string::npos);
    EXPECT_NE(entry.find("=A B=C#"), std::string::npos);
    EXPECT_NE(entry.find("#road  9#"), std::string::npos);
}

TEST(ListEntry, HugeValuesAreCutAt1023BytesBetweenCharacters) {
    ShownPerson p = zhang();
    p.address = std::string(5000, 'x');
    const std::string ascii = list_entry(p, "2024-05-01 08:00:00");
    EXPECT_EQ(ascii.size(), 1023u);
    EXPECT_EQ(ascii.back(), 'x');

    // Two-byte characters from an odd offset: byte 1023 would split one, so it is left out.
    for (const std::string& lead : {std::string(""), std::string("a")}) {
        p.address = lead;
        while (p.address.size() < 3000) {
            p.address += gbk("张");
        }
        const std::string entry = list_entry(p, "2024-05-01 08:00:00");
        ASSERT_GE(entry.size(), 1022u);
        ASSERT_LE(entry.size(), 1023u);
        const std::string tail = entry.substr(entry.size() - 2);
        EXPECT_EQ(tail, gbk("张")) << "cut inside a character";
    }
}

class ListFileTest : public ::testing::Test {
protected:
    void SetUp() override { clock_freeze(1714550400); }
    void TearDown() override { clock_unfreeze(); }

    std::string file_bytes(ListKind kind) const {
        return TempDir::read(dir_.path() / native_path(list_file_name(kind)));
    }
    bool file_exists(ListKind kind) const {
        return std::filesystem::exists(dir_.path() / native_path(list_file_name(kind)));
    }

    TempDir dir_{true};
};

TEST_F(ListFileTest, AppendsEntriesWithCrLfAndTheRightMessage) {
    struct Case {
        ListKind kind;
        const char* file;
        const char* message;
    };
    const Case cases[] = {
        {ListKind::white, "白名单.txt", "添加到白名单成功，自动加载或重新启动服务后生效！"},
        {ListKind::black, "黑名单.txt", "添加到黑名单成功，自动加载或重新启动服务后生效！"},
    };
    const std::string stamp = format_now("%Y-%m-%d %H:%M:%S");
    std::string entry = list_entry(zhang(), stamp);
    entry = "\r\n" + entry.substr(1);

    for (const Case& c : cases) {
        EXPECT_EQ(list_file_name(c.kind), gbk(c.file));
        for (int click = 1; click <= 2; ++click) {
            const ListResult result = append_list_entry(c.kind, zhang());
            EXPECT_EQ(result.outcome, ListOutcome::added);
            EXPECT_EQ(result.message, gbk(c.message));
        }
        // A new file begins with an empty line; the same person twice is two entries; the
        // entry ends without a line break.
        EXPECT_EQ(file_bytes(c.kind), entry + entry);
        EXPECT_TRUE(std::filesystem::exists(dir_.path() / c.file));
    }
}

// The window asks before a second entry of one person, or a white-list entry of a black-listed
// one: the lists are read for the ID number at the start of an entry.
TEST_F(ListFileTest, ListHoldsThePeopleEnteredAndNoOneElse) {
    EXPECT_FALSE(list_holds(ListKind::white, zhang().id_number)) << "no file yet";
    append_list_entry(ListKind::white, zhang());
    ShownPerson other = zhang();
    other.id_number = "220102198502023456";
    append_list_entry(ListKind::black, other);
    // An entry the service's own tool wrote, with LF only, and a partial ID number.
    dir_.write(native_path(list_file_name(ListKind::black)),
               file_bytes(ListKind::black) + "\n330103197003034567=x#\n11010119=short#");
    struct Case {
        ListKind kind;
        std::string id;
        bool held;
    };
    const Case cases[] = {
        {ListKind::white, zhang().id_number, true},
        {ListKind::black, zhang().id_number, false},
        {ListKind::black, "220102198502023456", true},
        {ListKind::black, "330103197003034567", true},
        {ListKind::black, "1101011", false}, // a prefix of an ID is not the ID
        {ListKind::white, "", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(list_holds(c.kind, c.id), c.held) << c.id;
    }
}

TEST_F(ListFileTest, NoIdNumberTouchesNoFile) {
    ShownPerson nobody = zhang();
    nobody.id_number.clear();
    for (const ListKind kind : {ListKind::white, ListKind::black}) {
        const ListResult result = append_list_entry(kind, nobody);
        EXPECT_EQ(result.outcome, ListOutcome::no_id_number);
        EXPECT_EQ(result.message, gbk("当前卡号为空！"));
        EXPECT_FALSE(file_exists(kind));
    }
}

TEST_F(ListFileTest, FileThatCannotBeOpenedOrIsNoPlainFileIsReported) {
    // The working directory is shared with the service: whatever is planted at a list's name
    // other than a regular file is refused, and the file a link names is never written.
    TempDir elsewhere;
    const std::string outside = elsewhere.write("profile", "precious");
    const auto plant_directory = [&](const fs::path& at) { fs::create_directory(at); };
    const auto plant_link = [&](const fs::path& at) { fs::create_symlink(outside, at); };
    const auto plant_dangling = [&](const fs::path& at) {
        fs::create_symlink(elsewhere.file("created"), at);
    };
    const auto plant_hard_link = [&](const fs::path& at) { fs::create_hard_link(outside, at); };
    const std::function<void(const fs::path&)> plants[] = {plant_directory, plant_link,
                                                           plant_dangling, plant_hard_link};
    for (const auto& plant : plants) {
        for (const auto& [kind, message] : {std::pair{ListKind::white, "打开白名单文件失败！"},
                                            std::pair{ListKind::black, "打开黑名单文件失败！"}}) {
            const fs::path at = dir_.path() / native_path(list_file_name(kind));
            plant(at);
            const ListResult result = append_list_entry(kind, zhang());
            EXPECT_EQ(result.outcome, ListOutcome::file_failed);
            EXPECT_EQ(result.message, gbk(message));
            fs::remove(at);
        }
    }
    EXPECT_EQ(TempDir::read(outside), "precious");
    EXPECT_FALSE(fs::exists(elsewhere.file("created")));
}

} // namespace
} // namespace vantor::test
