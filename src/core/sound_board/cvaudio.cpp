// The sound board's life: construction, reset, the MPEG board and the slice.

#include "core/sound_board/cvaudio.h"

#include "core/m68k/m68k.h"
#include "core/multipcm/multipcm.h"
#include "core/sound_board/mpeg_board.h"
#include "core/sound_board/ym_glue.h"

#include <algorithm>
#include <cstdlib>

namespace {

constexpr int pcm_voices_clock = 10'000'000;
constexpr int command_irq_level = 2;
constexpr uint32_t sample_bank_bits = 0x300000;  // address bits 20-21 select the banked megabyte
constexpr uint32_t bank_size = 0x100000;
constexpr uint32_t bank_offset_mask = 0xFFFFF;
constexpr uint32_t sample_address_mask = 0x3FFFFF;

// Setting the variable to any value, even an empty one, turns the idle skip off.
bool idle_skip_wanted()
{
    return std::getenv("CV_NO_SOUND_IDLE_SKIP") == nullptr;
}

}  // namespace

// An address with bit 20 or 21 set reads the banked megabyte: 0x312345 with bank 5 gives 0x512345.
// Lower addresses ignore the bank.
uint32_t cvaudio::sample_offset(uint32_t address, uint32_t bank)
{
    if (address & sample_bank_bits)
        return bank * bank_size + (address & bank_offset_mask);
    return address & sample_address_mask;
}

cvaudio::cvaudio(std::vector<uint8_t>& program, std::vector<uint8_t>& samples1, std::vector<uint8_t>& samples2)
    : m_program(program),
      m_samples1(samples1),
      m_samples2(samples2),
      m_ram(ram_size, 0),
      m_pcm1(std::make_unique<multipcm_device>(pcm_voices_clock)),
      m_pcm2(std::make_unique<multipcm_device>(pcm_voices_clock)),
      m_fm(std::make_unique<ym_glue>()),
      m_idle_on(idle_skip_wanted())
{
    m_cpu = std::make_unique<m68k::cpu>(bus_of(*this));
    build_program_mirror();
    map_memory();

    // Each player reads its own ROM through its own bank register.
    m_pcm1->set_sample_reader([this](uint32_t a) -> uint8_t {
        const uint32_t offset = sample_offset(a, m_bank1);
        return offset < m_samples1.size() ? m_samples1[offset] : 0;
    });
    m_pcm2->set_sample_reader([this](uint32_t a) -> uint8_t {
        const uint32_t offset = sample_offset(a, m_bank2);
        return offset < m_samples2.size() ? m_samples2[offset] : 0;
    });

    // Each step is the source rate divided by the output rate, that is, source samples per output
    // sample.
    m_mix.set_step(double(m_pcm1->output_rate()) / output_rate);
    m_fm_out.set_step(double(ym_glue::sample_rate) / output_rate);
    m_mpeg_out.set_step(32000.0 / output_rate);
}

cvaudio::~cvaudio() = default;

ym2612& cvaudio::fm()
{
    return m_fm->chip;
}

void cvaudio::attach_mpeg_board(std::vector<uint8_t>& program, std::vector<uint8_t>& data)
{
    m_mpeg = std::make_unique<mpeg_board>(program, data);
}

void cvaudio::reset()
{
    std::fill(m_ram.begin(), m_ram.end(), 0);
    commands.clear();
    replies.clear();
    pending_command = -1;
    m_serial_mode = true;
    m_serial_command = 0;
    m_bank1 = m_bank2 = 0;
    m_pcm1->reset();
    m_pcm2->reset();
    m_fm->reset();
    // The program's bytes are read again, in case the image changed.
    build_program_mirror();
    map_memory();
    // On reset the 68000 loads its stack pointer and program counter from the vector table, so the
    // program mirror and memory map must be in place first.
    m_cpu->pulse_reset();
    m_cpu->set_irq(0);
    if (m_mpeg)
        m_mpeg->reset();
    reset_streams();
    m_writes = 0;
    find_idle_loops();
}

void cvaudio::run(double microseconds, std::vector<int16_t>& out)
{
    // The 68000 sees one command at a time: the next is handed over only
    // after it has read the last one.
    if (pending_command < 0 && !commands.empty()) {
        pending_command = commands.front();
        commands.pop_front();
        m_cpu->set_irq(command_irq_level);
    }

    const double cycles = microseconds * cpu_clock / 1'000'000.0 + m_cycle_carry;
    arm_idle_skip();
    ++m_slice;
    m_slice_skipped = 0;
    m_slice_run = m_cpu->execute(int(cycles));
    // The slice rarely ends exactly on the cycle asked for, so the difference moves to the next
    // one. If 1000.6 cycles are due and 1004 run with none skipped, the carry is -3.4 and the next
    // slice is that much shorter. Skipped cycles count as spent; otherwise they would be run again
    // later.
    m_cycle_carry = cycles - (double(m_slice_run) + double(m_slice_skipped));

    render_streams(microseconds);
    mix_output(microseconds, out);
}
