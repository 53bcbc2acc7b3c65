#pragma once

// What the save tests share: a host with a save file of its own, and a
// background saver whose writer logs every file it writes.

#include "core/common/file_util.h"
#include "core/workers/bg_saver.h"
#include "test_host.h"

#include <mutex>
#include <string>
#include <vector>

namespace saves_test {

class saving_host : public host_test::minimal_host {
public:
    const char* save_file_name() const override { return "kv_host.sav"; }
    std::string save_data() const override { return data; }
    void load_save_data(const std::string& bytes) override { loaded = bytes; }
    int save_generation() const override
    {
        ++generation_asked;
        return generation;
    }
    void apply_machine_settings() override
    {
        if (log)
            log->push_back("apply machine settings");
    }

    std::string data = "best laps";
    std::string loaded;
    int generation = 0;
    mutable int generation_asked = 0;
    std::vector<std::string>* log = nullptr;
};

// The files the background saver wrote (their names, in order), written
// for real through the atomic writer.
struct write_log {
    std::mutex mutex;
    std::vector<std::string> names;

    bg_saver::writer_fn writer()
    {
        return [this](const std::string& path, const uint8_t* bytes, std::size_t count) {
            {
                std::lock_guard lock(mutex);
                names.push_back(path.substr(path.rfind('/') + 1));
            }
            return write_file_atomically(path, bytes, count);
        };
    }
    std::vector<std::string> take()
    {
        std::lock_guard lock(mutex);
        return std::exchange(names, {});
    }
};

}  // namespace saves_test
