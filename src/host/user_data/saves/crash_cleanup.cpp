#include "host/user_data/saves/crash_cleanup.h"

#include "core/board/corvin.h"
#include "core/common/file_set.h"
#include "core/common/file_util.h"

#include <cstdio>

std::size_t clear_crashed_saves(const std::string& save_folder, const std::vector<std::string>& other_folders)
{
    std::size_t removed = 0;
    switch (finish_file_set(corvin::save_set_record_path(save_folder), corvin::save_set_names())) {
    case file_set_recovery::finished:
        std::fprintf(stderr, "saves: finished the save that an earlier run left unfinished in %s\n",
                     save_folder.c_str());
        [[fallthrough]];
    case file_set_recovery::nothing:
    case file_set_recovery::set_aside:
        removed += clear_crashed_temporaries(save_folder);
        break;
    case file_set_recovery::failed:
        // Its new files are still needed to finish the set next time.
        break;
    }
    // Another folder may hold a set of its own that a killed run left
    // unfinished (the saves of a game or course set not in play now): its
    // new files wait there for that set's next start, which finishes it.
    for (const std::string& folder : other_folders)
        if (folder != save_folder && nothing_at_path(corvin::save_set_record_path(folder)))
            removed += clear_crashed_temporaries(folder);
    if (removed > 0)
        std::fprintf(stderr, "saves: removed %zu temporary files that interrupted saves left behind\n", removed);
    return removed;
}
