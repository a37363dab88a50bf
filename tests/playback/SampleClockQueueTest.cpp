// The queue of messages stamped on the sample clock, with a real synthesizer
// rendered by hand block by block (no audio output): each message reaches
// the synthesizer at the block before the one nearest its time, in the order
// given, and a drop leaves nothing to sound.
#include "playback/SampleClockQueue.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <tuple>
#include <vector>

namespace {

constexpr int Rate = 48000;
constexpr int BlockFrames = 64;
constexpr int64_t BlockNs = int64_t(BlockFrames) * 1000000000 / Rate; // 1.333 ms

struct TDelivered {
    int block; // the block being rendered when the message went out
    uint8_t status, data1;
    bool operator==(const TDelivered&) const = default;
};

std::vector<TDelivered> Delivered;
std::vector<TSynthItem> DeliveredItems; // the same, whole
int RenderingBlock = 0;

void Record(const TSynthItem& item) {
    Delivered.push_back({RenderingBlock, item.Status, item.Data1});
    DeliveredItems.push_back(item);
}

class SampleClockQueue : public ::testing::Test {
protected:
    fluid_settings_t* settings = nullptr;
    fluid_synth_t* synth = nullptr;
    std::unique_ptr<TSampleClockQueue> queue;
    int rendered = 0; // blocks rendered so far

    void SetUp() override {
        settings = new_fluid_settings();
        fluid_settings_setnum(settings, "synth.sample-rate", Rate);
        synth = new_fluid_synth(settings);
        ASSERT_NE(synth, nullptr);
        queue = std::make_unique<TSampleClockQueue>(synth, Record, Rate, 480);
        ASSERT_TRUE(queue->Ready());
        Delivered.clear();
        DeliveredItems.clear();
    }
    void TearDown() override {
        queue.reset();
        delete_fluid_synth(synth);
        delete_fluid_settings(settings);
    }
    // Renders blocks one at a time, as an audio output does in its periods.
    void Render(int blocks) {
        float left[BlockFrames], right[BlockFrames];
        for (int i = 0; i < blocks; ++i, ++rendered) {
            RenderingBlock = rendered;
            fluid_synth_write_float(synth, BlockFrames, left, 0, 1, right, 0, 1);
        }
    }
};

TEST_F(SampleClockQueue, EachMessageGoesOutTheBlockBeforeTheOneNearestItsTime) {
    Render(10); // the clock runs
    EXPECT_GE(queue->Now(), 9 * BlockNs);
    EXPECT_GT(queue->Lead(), 10000000); // the 10 ms period and more

    const struct {
        int64_t at;
        int block; // delivered during this block: the one before the block it sounds at
    } cases[] = {
        {20 * BlockNs, 19},                   // on a block's start
        {30 * BlockNs + BlockNs / 3, 29},     // a third into block 30: nearest is 30
        {40 * BlockNs + 2 * BlockNs / 3, 40}, // two thirds into block 40: nearest is 41
        {5 * BlockNs, 10},                    // late: at the next block rendered
    };
    uint8_t key = 60;
    for (const auto& c : cases)
        queue->Push(0x90, key++, 100, c.at);
    // Pushed out of time order: the late one goes after the others.
    Render(40);
    ASSERT_EQ(Delivered.size(), 4u);
    EXPECT_EQ(Delivered[0], (TDelivered{19, 0x90, 60}));
    EXPECT_EQ(Delivered[1], (TDelivered{29, 0x90, 61}));
    EXPECT_EQ(Delivered[2], (TDelivered{40, 0x90, 62}));
    EXPECT_EQ(Delivered[3], (TDelivered{40, 0x90, 63}));
}

TEST_F(SampleClockQueue, MessagesForNowKeepTheirPlaceBehindStampedOnes) {
    Render(2);
    queue->PushNow(0xB0, 7, 100); // nothing queued: at once
    ASSERT_EQ(Delivered.size(), 1u);
    EXPECT_EQ(Delivered[0].block, 1);

    queue->Push(0x90, 60, 100, 10 * BlockNs);
    queue->Push(0x90, 62, 100, 10 * BlockNs); // same time: in the order given
    queue->PushNow(0x80, 60, 0);              // after everything stamped
    queue->Push(0x90, 64, 100, 5 * BlockNs);  // earlier than what is queued: goes after it
    Render(12);
    const std::vector<uint8_t> order = [] {
        std::vector<uint8_t> keys;
        for (size_t i = 1; i < Delivered.size(); ++i)
            keys.push_back(Delivered[i].data1);
        return keys;
    }();
    EXPECT_EQ(order, (std::vector<uint8_t>{60, 62, 60, 64}));
    for (size_t i = 1; i < Delivered.size(); ++i)
        EXPECT_EQ(Delivered[i].block, 9) << i;
    EXPECT_TRUE(queue->Empty());
}

TEST_F(SampleClockQueue, ADropLeavesNothingToSound) {
    Render(2);
    for (int k = 0; k < 50; ++k)
        queue->Push(0x90, uint8_t(40 + k), 100, (10 + k) * BlockNs);
    Render(20); // some have gone out
    const size_t before = Delivered.size();
    EXPECT_GT(before, 0u);
    EXPECT_LT(before, 50u);
    queue->Drop();
    EXPECT_TRUE(queue->Empty());
    Render(100);
    EXPECT_EQ(Delivered.size(), before);
    // Later messages are scheduled afresh.
    queue->Push(0x90, 90, 100, 130 * BlockNs);
    Render(10);
    ASSERT_EQ(Delivered.size(), before + 1);
    EXPECT_EQ(Delivered.back(), (TDelivered{129, 0x90, 90}));
}

// What the user changes overtakes what the player handed ahead: it reaches
// the synthesizer at once, and the queued messages of its channel that it
// supersedes follow it, those of other channels stay as they were.
TEST_F(SampleClockQueue, AChangeOvertakesTheQueueAndCorrectsItsChannel) {
    const auto shorts = [](std::initializer_list<std::tuple<uint8_t, uint8_t, uint8_t>> list) {
        std::vector<std::tuple<uint8_t, uint8_t, uint8_t>> v(list);
        return v;
    };
    const struct {
        const char* name;
        std::tuple<uint8_t, uint8_t, uint8_t> change;
        std::vector<std::tuple<uint8_t, uint8_t, uint8_t>> after; // what the queue delivers after the change
    } cases[] = {
        {"a sound off drops the note ons of its channel, not its note offs",
         {0xB1, 120, 0},
         shorts({{0x90, 60, 100}, {0xB1, 10, 0}, {0x81, 62, 0}, {0x91, 62, 0}, {0xC1, 5, 0}, {0xB1, 7, 90}})},
        {"a pan gives the queued pan controllers of its channel its value",
         {0xB1, 10, 20},
         shorts({{0x90, 60, 100},
                 {0x91, 64, 100},
                 {0xB1, 10, 20},
                 {0x81, 62, 0},
                 {0x91, 62, 0},
                 {0xC1, 5, 0},
                 {0xB1, 7, 90}})},
        {"a volume gives the queued volumes of its channel its value",
         {0xB1, 7, 30},
         shorts({{0x90, 60, 100},
                 {0x91, 64, 100},
                 {0xB1, 10, 0},
                 {0x81, 62, 0},
                 {0x91, 62, 0},
                 {0xC1, 5, 0},
                 {0xB1, 7, 30}})},
        {"a program change gives the queued ones of its channel its program",
         {0xC1, 40, 0},
         shorts({{0x90, 60, 100},
                 {0x91, 64, 100},
                 {0xB1, 10, 0},
                 {0x81, 62, 0},
                 {0x91, 62, 0},
                 {0xC1, 40, 0},
                 {0xB1, 7, 90}})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Render(2);
        const int64_t base = int64_t(rendered + 20) * BlockNs;
        queue->Push(0x90, 60, 100, base); // channel 1
        queue->Push(0x91, 64, 100, base); // channel 2 from here
        queue->Push(0xB1, 10, 0, base);
        queue->Push(0x81, 62, 0, base);
        queue->Push(0x91, 62, 0, base); // a note off written as a note on of velocity 0
        queue->Push(0xC1, 5, 0, base);
        queue->Push(0xB1, 7, 90, base);
        DeliveredItems.clear();
        const auto [status, data1, data2] = c.change;
        queue->Overtake(status, data1, data2);
        ASSERT_EQ(DeliveredItems.size(), 1u) << "the change goes out at once";
        EXPECT_EQ(std::tuple(DeliveredItems[0].Status, DeliveredItems[0].Data1, DeliveredItems[0].Data2), c.change);
        DeliveredItems.clear();
        Render(25);
        std::vector<std::tuple<uint8_t, uint8_t, uint8_t>> after;
        for (const TSynthItem& item : DeliveredItems)
            after.emplace_back(item.Status, item.Data1, item.Data2);
        EXPECT_EQ(after, c.after);
    }
}

// A fresh start queued ahead would undo a change that overtook it: the
// change goes right after it instead, and only what follows it is corrected.
TEST_F(SampleClockQueue, AChangeWaitsBehindAQueuedFreshStart) {
    Render(2);
    queue->Push(0xB0, 10, 0, 10 * BlockNs);
    TSynthItem fresh;
    fresh.Kind = TSynthItem::NewMode;
    queue->Push(fresh, 10 * BlockNs);
    queue->Push(0xB0, 10, 0, 11 * BlockNs);
    queue->Push(0x90, 60, 100, 11 * BlockNs);
    queue->Overtake(0xB0, 10, 99);
    EXPECT_TRUE(DeliveredItems.empty());
    Render(20);
    std::vector<std::tuple<int, uint8_t, uint8_t, uint8_t>> out;
    for (const TSynthItem& item : DeliveredItems)
        out.emplace_back(item.Kind, item.Status, item.Data1, item.Data2);
    EXPECT_EQ(out, (std::vector<std::tuple<int, uint8_t, uint8_t, uint8_t>>{{TSynthItem::Short, 0xB0, 10, 0},
                                                                            {TSynthItem::NewMode, 0, 0, 0},
                                                                            {TSynthItem::Short, 0xB0, 10, 99},
                                                                            {TSynthItem::Short, 0xB0, 10, 99},
                                                                            {TSynthItem::Short, 0x90, 60, 100}}));
}

} // namespace
