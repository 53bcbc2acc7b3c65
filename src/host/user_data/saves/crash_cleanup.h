#pragma once

#include <string>
#include <vector>

// At start, before anything is written: puts right what a run that was
// killed in the middle of a save left in the folders the program saves to.
// The board images' set in the save folder is finished from its commit
// record, then the temporary files of unfinished writes (their own name
// form only, never a user's file) are removed from each folder, with one
// line on standard error giving the count. Returns that count. Another
// folder that holds an unfinished set of its own keeps its temporaries.
std::size_t clear_crashed_saves(const std::string& save_folder, const std::vector<std::string>& other_folders);
