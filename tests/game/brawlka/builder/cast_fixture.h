#pragma once

// The fighter builder tests' fixtures: a fresh board with the synthetic
// cast for each test, and the same with the builder's cast tables already
// collected.

#include "bk_cast.h"
#include "game/brawlka/builder/builder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace bk_test {

class cast_test : public ::testing::Test {
protected:
    void SetUp() override { b = make_cast_board(); }
    corvin& board() { return *b.board; }
    game::bk::gameplay_state& state() { return *b.state; }
    // Record `r` as the cast tables copied it before any change.
    std::vector<uint8_t> pristine(uint32_t r)
    {
        const game::bk::record_bytes& c = state().cast.copies.at(r);
        return std::vector<uint8_t>(c.begin(), c.end());
    }
    bk_board b;
};

class collected_cast_test : public cast_test {
protected:
    void SetUp() override
    {
        cast_test::SetUp();
        game::bk::cast_tables(state());
    }
};

}  // namespace bk_test
