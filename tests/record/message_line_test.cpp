/*
 * Tests that a tab-separated message line fills a SwipeRecord field by field, reads back the same
 * way and formats back to the same text. Each parse starts from a freshly built record, so fields
 * the line does not reach keep their construction values. The fixture freezes the clock around
 * each test, so construction stamps can be compared with stamps formatted from the same moment.
 * The later tests cover the door-state, direction, door-index and device-address helpers.
 */
#include "platform/codepage.h"
#include "record/message_line.h"
#include "utility/clock.h"
#include "utility/text.h"

#include <gtest/gtest.h>

namespace vantor {
namespace {

// Frozen for every MessageLine test, so each record built in a test reads this one moment.
constexpr std::time_t fixed_moment = 1540288397;

// A line whose field i reads "f<i>", so that every field shows where it landed.
std::string numbered_line(std::size_t fields) {
    // For example, 3 gives "f0\tf1\tf2", and 0 gives "".
    std::string line;
    for (std::size_t i = 0; i < fields; ++i) {
        line += (i > 0 ? "\t" : "") + ("f" + std::to_string(i));
    }
    return line;
}

SwipeRecord parsed(std::string_view text) {
    SwipeRecord record;
    // Parses into a default-constructed record, so untouched fields still hold the frozen-clock
    // stamps.
    parse_message_line(record, text);
    return record;
}

std::vector<std::string> fields_of(const SwipeRecord& record) {
    std::vector<std::string> fields;
    // Reads every field by index, so whole records compare as vectors and a mismatch names its
    // index.
    for (std::size_t i = 0; i < message_field_count; ++i) {
        fields.push_back(message_field(record, i));
    }
    return fields;
}

class MessageLine : public ::testing::Test {
protected:
    // Freezing in the constructor runs before each test body builds a record, and unfreezing gives
    // later tests the real clock again.
    MessageLine() { clock_freeze(fixed_moment); }
    ~MessageLine() override { clock_unfreeze(); }
    static std::string full_stamp() {
        return format_time("%Y-%m-%d %H:%M:%S", local_time(fixed_moment));
    }
    static std::string compact_stamp() {
        return format_time("%Y%m%d%H%M%S", local_time(fixed_moment));
    }
};

TEST_F(MessageLine, ConstructionStampsOneReadingOfTheClock) {
    const SwipeRecord record;
    const std::tm parts = local_time(fixed_moment);
    // The record keeps std::tm's conventions: years counted from 1900 and months from 0.
    EXPECT_EQ(record.year, parts.tm_year);
    EXPECT_EQ(record.month, parts.tm_mon);
    EXPECT_EQ(record.day, parts.tm_mday);
    EXPECT_EQ(record.second, parts.tm_sec);
    EXPECT_EQ(record.swipe_time, full_stamp());
    EXPECT_EQ(record.swipe_stamp, compact_stamp());
    EXPECT_FALSE(record.has_swipe());
}

TEST_F(MessageLine, FieldsLandInTheirRecordFields) {
    const SwipeRecord r = parsed(numbered_line(20));
    EXPECT_EQ(r.swipe_time, "f0");
    EXPECT_EQ(r.name, "f1");
    EXPECT_EQ(r.sex, "f2");
    EXPECT_EQ(r.nation, "f3");
    EXPECT_EQ(r.birthday, "f4");
    EXPECT_EQ(r.address, "f5");
    EXPECT_EQ(r.id_number, "f6");
    EXPECT_EQ(r.authority, "f7");
    EXPECT_EQ(r.valid_from, "f8");
    EXPECT_EQ(r.valid_until, "f9");
    EXPECT_EQ(r.device, "f10");
    EXPECT_EQ(r.verify_result, "f11");
    EXPECT_EQ(r.door_state, "f12");
    EXPECT_EQ(r.aux_13(), "f13");
    EXPECT_EQ(r.direction_code(), "f14");
    EXPECT_EQ(r.aux_15(), "f15");
    EXPECT_EQ(r.door_number(), "f16");
    EXPECT_EQ(r.fugitive_category(), "f17");
    EXPECT_EQ(r.contact(), "f18");
    EXPECT_EQ(r.aux_19(), "f19");
    // swipe_stamp is not one of the 20 line fields, so it keeps the construction stamp.
    EXPECT_EQ(r.swipe_stamp, compact_stamp());
    // The spare slots of the extension block stay empty.
    for (std::size_t slot : {0u, 1u, 3u, 7u, 8u, 9u, 10u}) {
        EXPECT_EQ(r.extension[slot], "") << slot;
    }
    // Twenty fields in give the same text back, with no trailing TAB or line end added.
    EXPECT_EQ(format_message_line(r), numbered_line(20));
}

TEST_F(MessageLine, LineEndsAreDroppedAndInnerOnesKept) {
    const auto bare = fields_of(parsed(numbered_line(20)));
    // Any run of trailing CR and LF, in any order, is stripped before splitting.
    for (const char* ending : {"\r\n", "\n", "\r", "\n\r\n", "\r\r\n\n\r"}) {
        EXPECT_EQ(fields_of(parsed(numbered_line(20) + ending)), bare) << ending;
    }
    // Only the trailing "\r\n" is stripped; the CR in the name and the LF in the sex field stay.
    const SwipeRecord r = parsed("t\tna\rme\tse\nx\r\n");
    EXPECT_EQ(r.name, "na\rme");
    EXPECT_EQ(r.sex, "se\nx");
}

TEST_F(MessageLine, FieldCountsOtherThanTwenty) {
    // 25 fields: the first 20 count.
    EXPECT_EQ(fields_of(parsed(numbered_line(25) + "\r\n")), fields_of(parsed(numbered_line(20))));

    // 7 fields: swipe_time to id_number, the rest empty.
    const SwipeRecord seven = parsed(numbered_line(7) + "\r\n");
    const auto fields = fields_of(seven);
    for (std::size_t i = 0; i < message_field_count; ++i) {
        EXPECT_EQ(fields[i], i < 7 ? "f" + std::to_string(i) : "") << i;
    }
    // Seven fields still count as a swipe, since id_number (field 6) is present.
    EXPECT_TRUE(seven.has_swipe());

    // 20 fields with the last one empty: the line ends in a TAB.
    const SwipeRecord trailing = parsed(numbered_line(19) + "\t\r\n");
    EXPECT_EQ(trailing.aux_19(), "");
    EXPECT_EQ(trailing.contact(), "f18");
}

TEST_F(MessageLine, EmptyAndLineEndOnlyMessages) {
    const SwipeRecord empty = parsed("");
    // An empty line leaves every field as constructed, so swipe_time keeps its stamp.
    EXPECT_EQ(empty.swipe_time, full_stamp());
    EXPECT_FALSE(empty.has_swipe());

    // Unlike an empty line, a line of only line ends sets every message field to "", swipe_time
    // included, while swipe_stamp keeps its stamp.
    const SwipeRecord ends_only = parsed("\r\n\n\r");
    for (const auto& field : fields_of(ends_only)) {
        EXPECT_EQ(field, "");
    }
    EXPECT_EQ(ends_only.swipe_stamp, compact_stamp());
    EXPECT_FALSE(ends_only.has_swipe());

    const SwipeRecord no_time = parsed("\tname\t\t\t\t\t110101199001011234");
    EXPECT_EQ(no_time.swipe_time, "");
    // An empty swipe_time does not make has_swipe false.
    EXPECT_TRUE(no_time.has_swipe());
}

TEST_F(MessageLine, AnyBytesAreTakenVerbatim) {
    std::string junk = std::string("\0\xFF\x81\t \x80\x5C", 7);
    const SwipeRecord r = parsed(junk);
    // The single TAB splits the line, and every other byte, NUL included, is kept as it is.
    EXPECT_EQ(r.swipe_time, std::string("\0\xFF\x81", 3));
    EXPECT_EQ(r.name, " \x80\x5C");

    // This makes 5001 fields: the first 20 are empty and "x" falls beyond them and is dropped.
    const SwipeRecord tabs = parsed(std::string(5000, '\t') + "x");
    for (const auto& field : fields_of(tabs)) {
        EXPECT_EQ(field, "");
    }
}

TEST(DoorStateName, ExactCodesOnly) {
    struct Case {
        const char* code;
        const char* name;
    };
    const Case cases[] = {
        {"0", "设备自动开门"}, {"1", "服务自动开门"}, {"2", "手动开门"},    {"9", "未开门"},
        {" 9", "服务未开门"},  {"", "服务未开门"},    {"02", "服务未开门"}, {"3", "服务未开门"},
    };
    for (const auto& c : cases) {
        // Only the four exact codes have names; a leading space, a leading zero, an empty code or
        // any other digit gets the fallback name.
        EXPECT_EQ(door_state_name(c.code), gbk(c.name)) << c.code;
    }
    // manual_open_code gets the same name as code "2".
    EXPECT_EQ(door_state_name(manual_open_code), gbk("手动开门"));
}

TEST(Direction, CodeFirstThenKeywordsWithOutWinning) {
    struct Case {
        const char* code;
        const char* device;
        const char* key_in;
        const char* key_out;
        int direction;
        const char* name;
    };
    const Case cases[] = {
        {"1", "Gate-10.0.0.5:5000", "", "", 1, "进"},
        {"2", "IN-Gate-10.0.0.5:5000", "IN", "OUT", 2, "出"}, // code wins over keywords
        {" 2x", "", "", "", 2, "出"},
        {"x", "IN-Gate", "IN", "OUT", 0, "未知"}, // no digits: 0, keywords not consulted
        {"7", "", "", "", 7, "未知"},
        {"", "IN-Gate", "IN", "OUT", 1, "进"},
        {"", "OUT-Gate", "IN", "OUT", 2, "出"},
        {"", "IN-OUT-Gate", "IN", "OUT", 2, "出"},
        {"", "Gate", "IN", "OUT", 0, "未知"},
        {"", "IN-OUT", "", "", 0, "未知"},
        {"", "in-Gate", "IN", "OUT", 0, "未知"}, // case-sensitive
    };
    for (const auto& c : cases) {
        SwipeRecord r;
        r.direction_code() = c.code;
        r.device = c.device;
        // A code with leading digits decides, after leading spaces (" 2x" gives 2). A non-empty
        // code without digits gives 0. Only an empty code consults the device text, where the out
        // keyword beats the in keyword, empty keywords never match and matching is case-sensitive.
        EXPECT_EQ(direction_of(r, c.key_in, c.key_out), c.direction) << c.code << " " << c.device;
        EXPECT_EQ(direction_name(r, c.key_in, c.key_out), gbk(c.name)) << c.code << " " << c.device;
    }
    // GBK keywords match byte-wise.
    SwipeRecord r;
    r.device = gbk("东门入口") + "-10.0.0.5:5000";
    EXPECT_EQ(direction_of(r, gbk("入口"), gbk("出口")), 1);
}

TEST(DoorIndex, OneBasedNumberToZeroBasedIndex) {
    struct Case {
        const char* number;
        int index;
    };
    const Case cases[] = {{"1", 0},   {"3", 2},  {"0", 0},   {"", 0},
                          {"abc", 0}, {" 4", 3}, {"-2", -2}, {"2nd", 1}};
    for (const auto& c : cases) {
        SwipeRecord r;
        r.door_number() = c.number;
        // A positive number n gives n - 1, zero and text without digits give 0, negatives come
        // back unchanged, and trailing text after the digits is ignored ("2nd" gives 1).
        EXPECT_EQ(door_index(r), c.index) << c.number;
    }
}

TEST(DeviceAddress, TextAfterTheLastDash) {
    struct Case {
        const char* device;
        const char* address;
    };
    const Case cases[] = {
        {"Gate-192.168.1.20:5000", "192.168.1.20:5000"},
        {"North-Gate-2-10.0.0.7:60000", "10.0.0.7:60000"},
        {"192.168.1.20:5000", "192.168.1.20:5000"},
        {"Gate-", ""},
        {"", ""},
    };
    for (const auto& c : cases) {
        // Without a dash the whole text comes back; a trailing dash gives "".
        EXPECT_EQ(device_address(c.device), c.address) << c.device;
    }
}

} // namespace
} // namespace vantor
