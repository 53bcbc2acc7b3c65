/*
 * Finds programs on PATH, runs them with their streams redirected to files, and loads big-endian
 * ELF executables into memory-sized segments. run_program searches no PATH of its own, so a bare
 * name has to go through find_program first, and the path it returns becomes argv[0]. read_elf
 * decodes header fields through be32 and be16, which work the same on a host of either byte order.
 */
#include "tools.h"

#include "temp_dir.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>

extern char** environ;

namespace m68k_test {

std::string find_program(const std::string& name)
{
    const char* path = std::getenv("PATH");
    // An unset PATH falls back to the two usual directories, while an empty entry between colons
    // stands for the current directory.
    std::stringstream dirs(path ? path : "/usr/bin:/bin");
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        const std::filesystem::path p = std::filesystem::path(dir.empty() ? "." : dir) / name;
        if (::access(p.c_str(), X_OK) == 0)
            return p.string();
    }
    return {};
}

int run_program(const std::vector<std::string>& argv, const std::filesystem::path& out, const std::filesystem::path& err)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // A child that reads standard input gets end of file at once instead of waiting on the
    // terminal.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<char*> args;
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    // The array must end in a null pointer, and args[0] is also the path to execute, so argv has
    // to hold at least one entry.
    args.push_back(nullptr);
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

namespace {
uint32_t be32(const std::vector<uint8_t>& b, size_t o)
{
    return uint32_t(b[o]) << 24 | uint32_t(b[o + 1]) << 16 | uint32_t(b[o + 2]) << 8 | b[o + 3];
}
uint16_t be16(const std::vector<uint8_t>& b, size_t o)
{
    return uint16_t(b[o] << 8 | b[o + 1]);
}
}  // namespace

bool read_elf(const std::filesystem::path& path, elf_image& image, std::string& error)
{
    const std::vector<uint8_t> f = test_support::read_file(path);
    // 52 bytes is the size of a 32-bit ELF header, so this check also covers the fixed header
    // reads below.
    if (f.size() < 52 || f[0] != 0x7F || f[1] != 'E' || f[2] != 'L' || f[3] != 'F' || f[4] != 1 || f[5] != 2) {
        error = "not a 32-bit big-endian ELF file: " + path.string();
        return false;
    }
    image.entry = be32(f, 0x18);
    const uint32_t phoff = be32(f, 0x1C);
    const uint16_t phentsize = be16(f, 0x2A), phnum = be16(f, 0x2C);
    constexpr uint32_t pt_load = 1;
    for (uint32_t i = 0; i < phnum; ++i) {
        const size_t ph = size_t(phoff) + size_t(i) * phentsize;
        if (ph + 32 > f.size()) {
            error = "truncated program headers";
            return false;
        }
        if (be32(f, ph) != pt_load)
            continue;
        const uint32_t offset = be32(f, ph + 4), vaddr = be32(f, ph + 8);
        const uint32_t filesz = be32(f, ph + 16), memsz = be32(f, ph + 20);
        if (size_t(offset) + filesz > f.size() || filesz > memsz) {
            error = "bad segment";
            return false;
        }
        elf_image::segment s;
        s.address = vaddr;
        s.bytes.assign(f.begin() + offset, f.begin() + offset + filesz);
        // Memory past the file bytes starts as zero: filesz 0x10 with memsz 0x30 adds 0x20 zero
        // bytes.
        s.bytes.resize(memsz, 0);
        image.segments.push_back(std::move(s));
    }
    return true;
}

}  // namespace m68k_test
