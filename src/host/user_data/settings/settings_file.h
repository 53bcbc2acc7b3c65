#pragma once

// settings.ini: one setting a line, "key = value". A line is taken when it
// holds, after optional white space, a key of 1 to 63 characters of a-z,
// 0-9 and "_", optional white space, "=", optional white space and a value
// of 1 to 1023 characters running to the end of the line (spaces inside and
// at the end stay part of it); anything else (comments, empty values,
// capital letters in keys) is skipped. Lines are taken whole, however long.
// A key's last line wins.

#include "host/user_data/settings/app_settings.h"

#include <map>
#include <string>

class game_host;

using settings_map = std::map<std::string, std::string>;

// The text that names this exact build. Auto's findings of the 3D renderer
// are written with it and trusted only by the same build.
const char* build_identifier();

// When `key` is present, *out = its value read as a decimal integer (text
// that is no number gives 0), raised to lo, then lowered to hi. Absent: *out
// stays.
void settings_get_int(const settings_map& map, const char* key, int* out, int lo, int hi);

// Updates `settings` from the file. A missing file changes nothing and
// prints nothing. A file that is there but cannot be read, or is larger than
// 1 MiB, changes nothing either: it is reported once on standard error and
// kept as it is, since no write of this run replaces it. The players' keys
// go to their bindings (with `layout`), the whole map to the host when there
// is one. A wrong frame rate, stale Auto findings and an invalid LAN name
// print one line each on standard error and keep the safe value.
void read_settings_file(app_settings& settings, const char* path, const control_layout& layout, game_host* host);

// Writes the whole file in its fixed line order (the host's own lines and
// both players' controls included) and replaces the old file atomically,
// creating its folder when missing. On failure the old file stays whole,
// the result is false, and the first failure of the run is reported on
// standard error (later ones are not: the front end retries at every
// occasion). A file that this run could not read is never written.
bool write_settings_file(const app_settings& settings, const char* path, game_host& host);

// `write_settings_file` for a caller that writes many files: a file this
// run found but could not read is kept as it is and counts as saved (the
// reading told the user already), so that it is no failed save.
bool write_settings_or_keep(const app_settings& settings, const std::string& path, game_host& host);

// The front end's save of settings.ini: a replayed run never changes the
// player's settings, so with `replaying` it reports success and writes
// nothing.
bool save_settings_now(bool replaying, const app_settings& settings, const std::string& path, game_host& host);
