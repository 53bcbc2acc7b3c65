#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace test_support {

// A fresh folder under the system's temporary folder, removed with everything
// in it when the object goes away.
class temp_dir {
public:
    temp_dir();
    ~temp_dir();
    temp_dir(const temp_dir&) = delete;
    temp_dir& operator=(const temp_dir&) = delete;

    const std::filesystem::path& path() const { return m_path; }
    std::filesystem::path operator/(const std::string& name) const { return m_path / name; }

    // Writes a file below the folder (creating subfolders) and returns its path.
    std::filesystem::path write(const std::string& name, const std::vector<uint8_t>& bytes) const;
    std::filesystem::path write(const std::string& name, const std::string& text) const;

private:
    std::filesystem::path m_path;
};

// Reads a whole file; an empty vector when it cannot be opened.
std::vector<uint8_t> read_file(const std::filesystem::path& path);

// The entries of a folder; 0 when there is no such folder.
int entries_in(const std::filesystem::path& folder);

// A fixture whose every test gets its own temporary folder `dir`.
class temp_dir_test : public ::testing::Test {
protected:
    temp_dir dir;
};

}  // namespace test_support
