#pragma once

// Files that a reader takes together (the board's backup RAM and its
// EEPROM) must never be left from two different moments. Each file is
// still replaced whole by a rename, under its usual name and in its usual
// format, but the renames happen only once every new file is on disk and a
// small commit record naming them has been written: a crash before the
// record leaves every file old, one after it is finished at the next start
// (`finish_file_set`), so every file ends up new.
//
// The record, one line each:
//   corvin file set
//   write<TAB><temporary name><TAB><file name>
//   remove<TAB><file name>
//   end
// Names are plain file names in the record's own folder, each one of the
// set's own files or, in a write, a temporary made for that very file. The
// record is written whole, so a record without its last line "end" was cut
// short by damage (or written before records had one), and the steps it
// lacks cannot be known.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// One file of a set: its new bytes, or none to remove it.
struct file_change {
    std::string path;
    std::optional<std::vector<uint8_t>> bytes;
};

// Writes the set with the commit record at `record_path`; every path must be
// in the record's folder. A set left unfinished by an earlier failure is
// finished first, when its record names only the files of `changes` (the
// set's files; a record naming any other is set aside, as by
// `finish_file_set`). False, with every file as it was, when a new file or the
// record could not be written (or a path lies elsewhere). False too when a
// rename after the record failed (reported on the standard error stream):
// the record then stays, and the next `finish_file_set` completes the set.
bool write_file_set(const std::string& record_path, const std::vector<file_change>& changes);

// At start, before anything writes to the folder: completes the set whose
// record is at `record_path`, if any, and removes the record. `set_names`
// are the plain names of the files the set may hold in that folder: a record
// may rename or remove those and nothing else.
enum class file_set_recovery {
    nothing,   // no record
    finished,  // a set was completed
    set_aside, // a record that cannot be acted on (no regular file, also
               // through a link or a link to nothing; unreadable; no
               // record of ours; one without its end; or one naming a file
               // that is not the set's), moved aside with every temporary
               // of a dead writer in its folder, under names no clean-up
               // removes; nothing removed (reported). A file that another
               // start moved aside first counts as set aside.
    failed,    // a rename or removal failed; the record stays for next time (reported)
};
file_set_recovery finish_file_set(const std::string& record_path, const std::vector<std::string>& set_names);

// Removes the temporary files that a write in `folder` left when its process
// died ("<name>.tmp.<process id>-<counter>", the form write_file_atomically
// and write_file_set use; nothing else, and nothing of a process still
// running). Call it at start, before this process writes to the folder and
// after `finish_file_set` has put a set's files in place. Returns how many
// files were removed.
std::size_t clear_crashed_temporaries(const std::string& folder);
