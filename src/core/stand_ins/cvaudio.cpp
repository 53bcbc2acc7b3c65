#include "core/stand_ins/cvaudio.h"

cvaudio::cvaudio(std::vector<uint8_t>& program, std::vector<uint8_t>& samples1, std::vector<uint8_t>& samples2)
    : m_program(program), m_samples1(samples1), m_samples2(samples2)
{
}

cvaudio::~cvaudio() = default;

void cvaudio::attach_mpeg_board(std::vector<uint8_t>& program, std::vector<uint8_t>& data)
{
    m_mpeg_program = &program;
    m_mpeg_data = &data;
}

void cvaudio::reset()
{
    commands.clear();
    replies.clear();
    pending_command = -1;
}

void cvaudio::run(double microseconds, std::vector<int16_t>& out)
{
    // Nothing here plays the commands: they stay in the queue for whoever
    // inspects it, and the slice is silent.
    const double frames = microseconds * output_rate / 1000000.0 + m_output_carry;
    const int n = int(frames);
    m_output_carry = frames - n;
    out.insert(out.end(), std::size_t(n) * 2, int16_t(0));
}
