/*
 * Creates a uniquely named folder for a test, fills it with files and deletes it at the end; the
 * free functions read results back from any path.
 */
#include "temp_dir.h"

#include <cstdlib>
#include <iterator>
#include <system_error>
#include <fstream>
#include <stdexcept>
#include <unistd.h>

namespace test_support {

temp_dir::temp_dir()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "corvin-test-XXXXXX").string();
    // mkdtemp overwrites the six X's in place, so `pattern` holds the real name only after this
    // call.
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("cannot create a temporary folder");
    m_path = pattern;
}

temp_dir::~temp_dir()
{
    std::error_code ec;
    // With an error code a failed removal is ignored; throwing from a destructor would end the
    // program.
    std::filesystem::remove_all(m_path, ec);
}

std::filesystem::path temp_dir::write(const std::string& name, const std::vector<uint8_t>& bytes) const
{
    const std::filesystem::path p = m_path / name;
    // For "a/b.bin" this makes "a" first, since ofstream creates no folders.
    std::filesystem::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    if (!out)
        throw std::runtime_error("cannot write " + p.string());
    return p;
}

std::filesystem::path temp_dir::write(const std::string& name, const std::string& text) const
{
    return write(name, std::vector<uint8_t>(text.begin(), text.end()));
}

std::vector<uint8_t> read_file(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return {};
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

int entries_in(const std::filesystem::path& folder)
{
    std::error_code error;
    std::filesystem::directory_iterator it(folder, error);
    // Counts direct entries only: a subfolder with three files adds 1.
    return error ? 0 : int(std::distance(it, std::filesystem::directory_iterator()));
}

}  // namespace test_support
