// The person's last swipes through personstr, on both drivers.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db/pool.h"
#include "db/records.h"
#include "platform/codepage.h"
#include "tests/db/db_fixture.h"

namespace vantor::test {
namespace {

// Helpers insert one swipe row per call and read a person's history through the personstr sample
// statement.
class DbPersonHistory : public DbDriverTest {
protected:
    void swipe(const std::string& time, const std::string& id_number, const std::string& device) {
        SwipeRow r;
        // Only the time, identity number and device vary; the other texts are fixed GBK strings
        // and the photo is stored as NULL.
        r.texts = {time,       gbk("王五"),   gbk("男"), gbk("汉"),
                   "19900101", gbk("北京市"), id_number, gbk("北京市公安局"),
                   "20200101", "20400101",    device,    gbk("正常")};
        r.photo_null = true;
        insert(r);
    }

    std::vector<PersonSwipe> load(const std::string& id_number, std::size_t limit,
                                  DbOutcome* outcome = nullptr) {
        std::vector<PersonSwipe> out;
        // limit caps how many rows are returned.
        db_load_person(sample("personstr"), id_number, limit, out, outcome);
        return out;
    }
};

TEST_P(DbPersonHistory, NewestFirstWithDoorStateAndMemoUpToTheLimit) {
    const std::string gate = gbk("东门入口") + "-10.0.0.9:65534";
    // Swipes go in out of time order, so the newest-first order checked below must come from the
    // query and not the insert order.
    swipe("2024-03-05 10:00:01", "444", gate);
    swipe("2024-03-05 08:00:00", "444", gate);
    swipe("2024-03-06 07:30:00", "444", gbk("西门") + "-10.0.0.8:65534");
    // Another identity number, which must not appear in the history of 444.
    swipe("2024-03-06 09:00:00", "555", gate); // another person
    execute("UPDATE swipe SET memo = '" + gbk("来访登记") +
            "', door_state = '2' WHERE swipe_time = '2024-03-05 10:00:01'");

    DbOutcome outcome;
    const std::vector<PersonSwipe> all = load("444", 10, &outcome);
    EXPECT_EQ(outcome.kind, DbOutcome::Kind::done) << gbk_to_utf8(outcome.reason);
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0].swipe_time, "2024-03-06 07:30:00");
    EXPECT_EQ(all[0].device, gbk("西门") + "-10.0.0.8:65534");
    EXPECT_EQ(all[0].verify_result, gbk("正常"));
    // door_state and memo were never set on this row, and NULL reads back as an empty string.
    EXPECT_EQ(all[0].door_state, ""); // NULL
    EXPECT_EQ(all[0].memo, "");
    EXPECT_EQ(all[1].swipe_time, "2024-03-05 10:00:01");
    EXPECT_EQ(all[1].door_state, "2");
    EXPECT_EQ(all[1].memo, gbk("来访登记"));
    EXPECT_EQ(all[2].swipe_time, "2024-03-05 08:00:00");

    // With a limit of 2, the oldest of the three, 08:00:00, is left out.
    const std::vector<PersonSwipe> two = load("444", 2);
    ASSERT_EQ(two.size(), 2u);
    EXPECT_EQ(two[1].swipe_time, "2024-03-05 10:00:01");
    EXPECT_TRUE(load("666", 10).empty());
    // Every loan the loads made has been handed back.
    EXPECT_EQ(db_pool_lent(0), 0);
}

TEST_P(DbPersonHistory, AnEmptyStatementReadsNothingAndAWrongOneSaysWhy) {
    std::vector<PersonSwipe> out;
    DbOutcome outcome;
    // An empty statement is skipped before any pool is made, so the pool size stays 0.
    db_load_person("", "444", 10, out, &outcome);
    EXPECT_EQ(outcome.kind, DbOutcome::Kind::skipped);
    EXPECT_EQ(db_pool_size(0), 0);

    swipe("2024-03-05 10:00:00", "444", "d-1.2.3.4:5");
    // The failing calls echo to standard output; capturing it keeps that out of the test log.
    testing::internal::CaptureStdout(); // the log's echo
    // Two columns are selected where five fields are read, and the reason must name both counts.
    db_load_person("SELECT swipe_time, device FROM swipe WHERE id_number = :i<char[41]>", "444", 10,
                   out, &outcome);
    EXPECT_EQ(outcome.kind, DbOutcome::Kind::failed);
    EXPECT_NE(outcome.reason.find("The query returns 2 columns; the call reads 5"),
              std::string::npos)
        << outcome.reason;
    // The statement has no placeholder, yet the identity number is still given as one input.
    db_load_person("SELECT swipe_time, device, verify_result, door_state, memo FROM swipe", "444",
                   10, out, &outcome);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(outcome.kind, DbOutcome::Kind::failed);
    EXPECT_NE(outcome.reason.find("The statement declares 0 placeholders; the call gives 1 inputs"),
              std::string::npos)
        << outcome.reason;
    // None of the three loads put a row into out.
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(db_pool_lent(0), 0);
}

INSTANTIATE_TEST_SUITE_P(Drivers, DbPersonHistory,
                         testing::Values(Driver::sqlite, Driver::postgresql), driver_name);

} // namespace
} // namespace vantor::test
