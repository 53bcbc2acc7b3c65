// The 93C46 protocol driven pin by pin: command sequences against the
// datasheet's behaviour (start bit, opcodes, the dummy 0 before read data,
// write enable, programming times with ready/busy status).

#include "core/io_board/eeprom_93c46.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <ostream>
#include <string>

namespace {

// Plays the serial protocol as an I/O program would: every pin change
// happens a few cycles after the one before.
class bitbang {
public:
    static constexpr uint64_t pin_gap = 10;

    explicit bitbang(const eeprom_93c46::timing& t) : chip(words, t) { words.fill(0xFFFF); }

    void pins(bool cs, bool clk, bool di)
    {
        now += pin_gap;
        chip.set_di(di);
        chip.set_cs(cs, now);
        chip.set_clk(clk, now);
    }
    void select() { pins(true, false, false); }
    void deselect() { pins(false, false, false); }
    void clock_in(bool bit)
    {
        pins(true, false, bit);
        pins(true, true, bit);
    }
    bool clock_out()
    {
        pins(true, false, false);
        pins(true, true, false);
        return chip.data_out(now);
    }
    bool data_out() const { return chip.data_out(now); }

    // Start bit, two opcode bits, six address bits.
    void command(int opcode, int address)
    {
        select();
        clock_in(true);
        for (int i = 1; i >= 0; --i)
            clock_in(opcode >> i & 1);
        for (int i = 5; i >= 0; --i)
            clock_in(address >> i & 1);
    }
    void data16(uint16_t v)
    {
        for (int i = 15; i >= 0; --i)
            clock_in(v >> i & 1);
    }

    void ewen() { command(0, 0x30), deselect(); }
    void ewds() { command(0, 0x00), deselect(); }
    void erase(int a) { command(3, a), deselect(); }
    void eral() { command(0, 0x20), deselect(); }
    void write(int a, uint16_t v) { command(1, a), data16(v), deselect(); }
    void wral(uint16_t v) { command(0, 0x10), data16(v), deselect(); }

    // READ: checks the dummy 0, then returns `bits` bits, first out in the
    // highest place.
    uint64_t read(int a, int bits)
    {
        command(2, a);
        EXPECT_FALSE(data_out()) << "the dummy bit before the data reads 0";
        uint64_t v = 0;
        for (int i = 0; i < bits; ++i)
            v = v << 1 | (clock_out() ? 1 : 0);
        deselect();
        return v;
    }

    // Lets a programming cycle finish, as a program polling the status would.
    void wait_ready()
    {
        select();
        while (!data_out())
            now += 100;
        deselect();
    }

    eeprom_93c46::cells words;
    eeprom_93c46 chip;
    uint64_t now = 1000;
};

struct board_kind {
    const char* name;
    eeprom_93c46::timing timing;
};
const board_kind standard{"standard", eeprom_93c46::standard_board};
const board_kind advanced{"advanced", eeprom_93c46::advanced_board};

// ---------------------------------------------------------------------------
// Command sequences -> contents, on both boards' chips
// ---------------------------------------------------------------------------

struct sequence_case {
    const char* name;
    std::function<void(bitbang&)> play;
    std::map<int, uint16_t> expect;  // words that must hold these values
    uint16_t others;                 // every other word
};

void PrintTo(const sequence_case& c, std::ostream* os) { *os << c.name; }
void PrintTo(const board_kind& k, std::ostream* os) { *os << k.name; }

class eeprom_sequences : public ::testing::TestWithParam<std::tuple<sequence_case, board_kind>> {};

TEST_P(eeprom_sequences, leave_the_expected_contents)
{
    const auto& [c, kind] = GetParam();
    bitbang e(kind.timing);
    c.play(e);
    for (int w = 0; w < eeprom_93c46::word_count; ++w) {
        const auto it = c.expect.find(w);
        EXPECT_EQ(e.words[w], it != c.expect.end() ? it->second : c.others) << "word " << w;
    }
    // Whatever happened, the chip reads back what it holds.
    for (const auto& [w, value] : c.expect)
        EXPECT_EQ(e.read(w, 16), value) << "read of word " << w;
}

const sequence_case sequences[] = {
    {"write_before_ewen_is_dropped", [](bitbang& e) { e.write(5, 0x1234); }, {}, 0xFFFF},
    {"ewen_then_write", [](bitbang& e) { e.ewen(), e.write(5, 0x1234), e.wait_ready(); }, {{5, 0x1234}}, 0xFFFF},
    {"write_last_word", [](bitbang& e) { e.ewen(), e.write(63, 0xA5C3), e.wait_ready(); }, {{63, 0xA5C3}}, 0xFFFF},
    {"ewds_protects_again", [](bitbang& e) { e.ewen(), e.ewds(), e.write(5, 0x1234); }, {}, 0xFFFF},
    {"erase_sets_all_ones",
     [](bitbang& e) {
         e.ewen(), e.write(7, 0x0000), e.wait_ready(), e.write(8, 0x1111), e.wait_ready();
         e.erase(7), e.wait_ready();
     },
     {{8, 0x1111}},
     0xFFFF},
    {"erase_while_protected",
     [](bitbang& e) { e.ewen(), e.write(6, 0x4321), e.wait_ready(), e.ewds(), e.erase(6); },
     {{6, 0x4321}},
     0xFFFF},
    {"eral_clears_everything",
     [](bitbang& e) {
         e.ewen();
         for (int w : {0, 31, 63})
             e.write(w, uint16_t(w)), e.wait_ready();
         e.eral(), e.wait_ready();
     },
     {},
     0xFFFF},
    {"eral_while_protected",
     [](bitbang& e) { e.ewen(), e.write(2, 0x0002), e.wait_ready(), e.ewds(), e.eral(); },
     {{2, 0x0002}},
     0xFFFF},
    // WRAL can only clear bits: without ERAL first, old contents show through.
    {"wral_without_eral_ands",
     [](bitbang& e) { e.ewen(), e.write(9, 0x00FF), e.wait_ready(), e.wral(0x0F0F), e.wait_ready(); },
     {{9, 0x000F}},
     0x0F0F},
    {"eral_then_wral_writes_everything",
     [](bitbang& e) { e.ewen(), e.write(9, 0x00FF), e.wait_ready(), e.eral(), e.wait_ready(), e.wral(0x0F0F); },
     {},
     0x0F0F},
    {"wral_while_protected",
     [](bitbang& e) { e.ewen(), e.write(9, 0x00FF), e.wait_ready(), e.ewds(), e.wral(0x0000); },
     {{9, 0x00FF}},
     0xFFFF},
    // Dropping CS in the middle of a command abandons it.
    {"cs_low_mid_command_aborts",
     [](bitbang& e) {
         e.ewen();
         e.command(1, 12), e.clock_in(true), e.deselect();  // WRITE cut short after one data bit
         e.data16(0x0000);                                   // clocks with CS low do nothing
         e.deselect();
         e.write(13, 0x1357), e.wait_ready();
     },
     {{13, 0x1357}},
     0xFFFF},
    // Zeros before the start bit are ignored.
    {"leading_zeros_before_the_start_bit",
     [](bitbang& e) {
         e.ewen();
         e.select();
         e.clock_in(false), e.clock_in(false);
         e.clock_in(true);
         for (int b : {0, 1, 0, 0, 0, 1, 0, 1})  // WRITE word 5
             e.clock_in(b);
         e.data16(0xBEEF), e.deselect(), e.wait_ready();
     },
     {{5, 0xBEEF}},
     0xFFFF},
};

INSTANTIATE_TEST_SUITE_P(both_boards, eeprom_sequences,
                         ::testing::Combine(::testing::ValuesIn(sequences), ::testing::Values(standard, advanced)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
                         });

// ---------------------------------------------------------------------------
// READ
// ---------------------------------------------------------------------------

TEST(eeprom_read, standard_board_reads_ones_after_the_word)
{
    bitbang e(eeprom_93c46::standard_board);
    e.words[10] = 0x8421;
    e.words[11] = 0x0000;
    EXPECT_EQ(e.read(10, 32), 0x8421FFFFu);
}

TEST(eeprom_read, advanced_board_carries_on_into_the_next_words)
{
    bitbang e(eeprom_93c46::advanced_board);
    e.words[10] = 0x8421;
    e.words[11] = 0x0F0F;
    e.words[12] = 0x1234;
    EXPECT_EQ(e.read(10, 48), 0x84210F0F1234ull);

    // Past the last word the address wraps to the first.
    e.words[63] = 0xC001;
    e.words[0] = 0x00A0;
    EXPECT_EQ(e.read(63, 32), 0xC00100A0u);
}

TEST(eeprom_read, every_address_reads_its_own_word)
{
    for (const board_kind& kind : {standard, advanced}) {
        bitbang e(kind.timing);
        for (int w = 0; w < eeprom_93c46::word_count; ++w)
            e.words[w] = uint16_t(w * 0x0101 ^ 0x5A3C);
        for (int w = 0; w < eeprom_93c46::word_count; ++w)
            ASSERT_EQ(e.read(w, 16), uint16_t(w * 0x0101 ^ 0x5A3C)) << kind.name << " word " << w;
    }
}

// ---------------------------------------------------------------------------
// Programming time and the ready/busy status
// ---------------------------------------------------------------------------

struct busy_case {
    const char* name;
    board_kind kind;
    std::function<void(bitbang&)> start;  // ends with the clock that starts programming
    uint64_t busy;
};

void PrintTo(const busy_case& c, std::ostream* os) { *os << c.name; }

class eeprom_busy : public ::testing::TestWithParam<busy_case> {};

TEST_P(eeprom_busy, status_reads_0_until_the_programming_time_has_passed)
{
    const busy_case& c = GetParam();
    bitbang e(c.kind.timing);
    e.ewen();
    c.start(e);
    const uint64_t started = e.now;  // the last clock's cycle
    e.deselect();
    e.select();
    EXPECT_EQ(e.chip.p.state, eeprom_93c46::wait_start);
    EXPECT_FALSE(e.data_out());

    // A start bit while busy is ignored: the chip stays waiting for one.
    e.clock_in(true);
    EXPECT_EQ(e.chip.p.state, eeprom_93c46::wait_start);

    e.now = started + c.busy - 1;
    EXPECT_FALSE(e.data_out());
    e.now = started + c.busy;
    EXPECT_TRUE(e.data_out());

    // Ready again: a command is taken.
    e.deselect();
    e.write(20, 0x2020);
    e.wait_ready();
    EXPECT_EQ(e.words[20], 0x2020);
}

void start_write(bitbang& e) { e.command(1, 4), e.data16(0x1234); }
void start_erase(bitbang& e) { e.command(3, 4); }
void start_eral(bitbang& e) { e.command(0, 0x20); }
void start_wral(bitbang& e) { e.command(0, 0x10), e.data16(0xFFFF); }

INSTANTIATE_TEST_SUITE_P(times, eeprom_busy,
                         ::testing::Values(busy_case{"standard_write", standard, start_write, 7000},
                                           busy_case{"standard_erase", standard, start_erase, 4000},
                                           busy_case{"standard_eral", standard, start_eral, 32000},
                                           busy_case{"standard_wral", standard, start_wral, 32000},
                                           busy_case{"advanced_write", advanced, start_write, 17203},
                                           busy_case{"advanced_erase", advanced, start_erase, 9830},
                                           busy_case{"advanced_eral", advanced, start_eral, 78643},
                                           busy_case{"advanced_wral", advanced, start_wral, 78643}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(eeprom_protocol, a_start_bit_on_the_clock_that_raises_cs_is_not_taken)
{
    bitbang e(eeprom_93c46::standard_board);
    e.pins(false, false, true);
    e.pins(true, true, true);  // CS and the clock rise in one write
    EXPECT_EQ(e.chip.p.state, eeprom_93c46::wait_start);
    e.pins(true, false, true);
    e.pins(true, true, true);  // a later clock is
    EXPECT_EQ(e.chip.p.state, eeprom_93c46::command);
}

TEST(eeprom_protocol, reset_protects_and_forgets_busy_but_keeps_the_contents)
{
    bitbang e(eeprom_93c46::standard_board);
    e.ewen();
    e.write(3, 0x0303);
    e.chip.reset();
    EXPECT_EQ(e.words[3], 0x0303);
    EXPECT_TRUE(e.chip.p.protect);
    e.select();
    EXPECT_TRUE(e.data_out());  // not busy after a reset
    e.deselect();
    e.write(3, 0x0000);
    EXPECT_EQ(e.words[3], 0x0303);
}

TEST(eeprom_protocol, data_out_idles_high_outside_a_read)
{
    bitbang e(eeprom_93c46::advanced_board);
    EXPECT_TRUE(e.data_out());  // CS low
    e.ewen();
    e.command(1, 4);
    EXPECT_TRUE(e.data_out());  // shifting data in
}

}  // namespace
