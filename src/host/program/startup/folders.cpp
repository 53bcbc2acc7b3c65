/*
 * Works out which folders the program uses for its data, ROMs and assets, from its own path,
 * marker files, the environment and what is on disk. choose_data_folder strips the program's path
 * to a base folder, looks for a portable marker there and then takes the first source that
 * applies. Its result is the base that choose_rom_folder needs for a relative folder from the
 * settings, so it has to be called first. No state is kept between calls, and a disk lookup that
 * fails counts as "not there".
 */
#include "host/program/startup/folders.h"

#include "core/common/file_util.h"
#include "host/system/environment/environment.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace {

bool is_separator(char c) { return c == '/' || c == '\\'; }

void drop_trailing_separators(std::string& text)
{
    while (!text.empty() && is_separator(text.back()))
        text.pop_back();
}

bool is_regular_file(const std::string& path)
{
    std::error_code ec;
    return fs::is_regular_file(path, ec);
}

bool is_folder(const std::string& path)
{
    std::error_code ec;
    return fs::is_directory(path, ec);
}

// `beside` and `above` are the texts handed back for a marker found in the program's folder or in
// its parent. They are string literals, so the returned pointer stays valid for the whole run.
struct marker {
    const char* name;
    const char* beside;
    const char* above;
};
constexpr marker portable_markers[] = {
    {"portable.txt", "portable.txt beside the program", "portable.txt in the folder above"},
    {"portable", "portable beside the program", "portable in the folder above"},
    // What a file manager that hides extensions makes of "portable.txt".
    {"portable.txt.txt", "portable.txt.txt beside the program", "portable.txt.txt in the folder above"},
};

}  // namespace

std::ptrdiff_t rfind_text(std::string_view text, std::string_view pattern, std::size_t position)
{
    // An empty pattern matches at the position itself, held to the text's end: position 9 in "abc"
    // gives 3.
    if (pattern.empty())
        return std::ptrdiff_t(std::min(position, text.size()));
    const std::size_t found = text.rfind(pattern, position);
    return found == std::string_view::npos ? -1 : std::ptrdiff_t(found);
}

std::string base_folder(const std::string& raw_base_path)
{
    static constexpr std::string_view bundle = ".app/Contents/Resources/";
    std::string text = raw_base_path;
    // For a bundle, "/Apps/Corvin.app/Contents/Resources/" is cut to "/Apps/Corvin" and then to
    // "/Apps/", the folder that holds the bundle. Other paths come back unchanged.
    if (text.size() > bundle.size() && text.compare(text.size() - bundle.size(), bundle.size(), bundle) == 0) {
        text.resize(text.size() - bundle.size());
        const std::size_t slash = text.rfind('/');
        text = slash == std::string::npos ? std::string() : text.substr(0, slash + 1);
    }
    return text;
}

std::string assets_folder(const std::string& raw_base_path)
{
    // Opening a known file, not just finding the folder, passes over an assets folder without its
    // content. The names are joined directly, so raw_base_path must end in a separator unless it
    // is empty.
    for (const std::string& candidate :
         {raw_base_path + "assets", raw_base_path + "../../assets", std::string("assets")})
        if (file_opens(candidate + "/ui/menu.style"))
            return candidate;
    return "assets";
}

const char* find_portable_marker(const std::string& folder)
{
    if (folder.empty())
        return nullptr;
    std::string above = folder;
    // The separators at the end must go first, or the cut would find the folder itself instead of
    // its parent: "/opt/corvin/" becomes "/opt/corvin" and then "/opt/".
    drop_trailing_separators(above);
    const std::size_t cut = above.find_last_of("/\\");
    above = cut == std::string::npos ? std::string() : above.substr(0, cut + 1);

    for (const marker& m : portable_markers)
        if (is_regular_file(folder + m.name))
            return m.beside;
    if (!above.empty())
        for (const marker& m : portable_markers)
            if (is_regular_file(above + m.name))
                return m.above;
    return nullptr;
}

std::string normalize_folder_path(std::string text, const std::string& base, const environment& env)
{
    if (text.empty())
        return text;
    // Blanks at the end go before the quotation marks are tested, since a blank after the closing
    // mark would hide it.
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.pop_back();
    // A path copied from a file manager may come in quotation marks.
    if (text.size() >= 2 && (text.front() == '"' || text.front() == '\'') && text.back() == text.front())
        text = text.substr(1, text.size() - 2);
    if (text.empty())
        return text;
    // Only "~" alone or before a separator means the home folder; "~other/roms" stays an ordinary
    // relative name.
    if (text[0] == '~' && (text.size() == 1 || is_separator(text[1])))
        if (std::optional<std::string> home = env::home_folder(env))
            text = *home + text.substr(1);

    fs::path path(text);
    if (!path.is_absolute()) {
        // A relative path hangs on `base` when there is one, else on the working directory; if
        // that cannot be read, it stays relative.
        if (!base.empty()) {
            path = fs::path(base) / path;
        } else {
            std::error_code ec;
            fs::path absolute = fs::absolute(path, ec);
            if (!ec)
                path = absolute;
        }
    }
    path = path.lexically_normal();
    // lexically_normal keeps a separator at the end, which leaves the file name empty; the parent
    // of "/games/roms/" is "/games/roms". A bare root has no relative part and is left alone.
    if (!path.has_filename() && path.has_relative_path())
        path = path.parent_path();
    return path.string();
}

data_folder_choice choose_data_folder(const std::string& raw_base_path, const std::string& pref_path,
                                      const environment& env)
{
    data_folder_choice choice;
    const std::string program_folder = base_folder(raw_base_path);
    choice.portable = find_portable_marker(program_folder);
    if (!choice.portable)
        choice.second_rom_place = pref_path;

    const std::optional<std::string> data = env::data_folder(env);
    if (data)
        choice.second_rom_place.clear();
    // This comes after the clearing above, so a keep folder still counts when the environment
    // names the data folder. A portable marker rules it out.
    if (const std::optional<std::string> keep = env::keep_folder(env); keep && !choice.portable)
        choice.second_rom_place = *keep;

    // The first match wins: the environment, a portable marker, a "roms" folder beside the
    // program, the preference path, and last the working directory.
    if (data)
        choice.data_folder = *data;
    else if (choice.portable)
        choice.data_folder = program_folder;
    else if (!raw_base_path.empty() && is_folder(raw_base_path + "roms"))
        choice.data_folder = raw_base_path;
    else if (!pref_path.empty())
        choice.data_folder = pref_path;
    else {
        choice.data_folder = ".";
        choice.working_folder = true;
    }

    drop_trailing_separators(choice.second_rom_place);
    // A drive root ("C:\") keeps its separator.
    std::string& d = choice.data_folder;
    // The size test keeps a lone "/" from becoming empty.
    while (d.size() >= 2 && is_separator(d.back()) && d[d.size() - 2] != ':')
        d.pop_back();
    return choice;
}

rom_folder_choice choose_rom_folder(const std::string& roms_option,
                                    const std::function<std::string()>& settings_roms_folder,
                                    const std::string& data_folder, const environment& env)
{
    // Folders from the option and the environment are relative to the working directory, the one
    // from the settings to the data folder. The settings function is called only when the first
    // two are empty.
    if (!roms_option.empty())
        return {normalize_folder_path(roms_option, "", env), "--roms"};
    if (std::string roms = env::rom_folder(env); !roms.empty())
        return {normalize_folder_path(roms, "", env), "CV_ROMS"};
    if (std::string setting = settings_roms_folder ? settings_roms_folder() : std::string(); !setting.empty())
        return {normalize_folder_path(setting, data_folder, env), "settings.ini"};
    return {};
}

std::string rom_folder_line(const rom_folder_choice& choice, const std::string& data_folder)
{
    if (!choice.folder.empty())
        return "ROM folder (" + std::string(choice.label) + "): " + choice.folder + "\n";
    return "ROM folder: " + (fs::path(data_folder) / "roms").string() + "\n";
}

std::string second_rom_place_for_finder(const data_folder_choice& choice)
{
    // Leaves out a second place equal to the data folder. The comparison is by text, which is why
    // choose_data_folder drops the separators at the end of both.
    return choice.second_rom_place == choice.data_folder ? std::string() : choice.second_rom_place;
}

std::string credits_preview_recording(const std::string& assets)
{
    const fs::path shipped = fs::path(assets) / "games/nbx/manual-complete-game.inputs";
    std::error_code ec;
    if (fs::exists(shipped, ec))
        return shipped.string();
    // This fallback is returned without a look at the disk, so whoever opens it must handle a
    // missing file.
    return (fs::path(assets) / "../tests/games/nbx/recordings/manual-complete-game.inputs").string();
}

bool make_folders(const std::string& folder, std::string& error)
{
    std::error_code ec;
    fs::create_directories(folder, ec);
    // An error counts only if the folder is still not there afterwards. `error` is left untouched
    // on success.
    if (ec && !is_folder(folder)) {
        error = ec.message();
        return false;
    }
    return true;
}

bool file_opens(const std::string& path)
{
    // Never waits on a pipe at the path.
    return is_readable_regular_file(path);
}
