/*
 * Checks where course names come from: the cache file in a set's folder, regions already in
 * memory, or else a load of the pack. A counting host takes the real one's place, so a test can
 * tell from `loads` whether a pack had to be opened.
 */
#include "course_sets_fixture.h"

#include "host/courses/course_sets/course_names.h"
#include "host/courses/course_sets/course_sets.h"
#include "test_host.h"

#include <gtest/gtest.h>

using namespace course_sets;

namespace {

// Counts loads; a pack's names are its key twice, its regions carry the key.
class counting_host final : public host_test::minimal_host {
public:
    bool load_course_pack(const std::string& data_folder, const std::string& key, corvin::regions& out,
                          std::string& error) override
    {
        // Counted before the check, so a load that fails counts as well.
        ++loads;
        if (!set_built(data_folder, key)) {
            error = "";
            return false;
        }
        out.variant = "packs/" + key;
        return true;
    }
    std::vector<std::string> course_names(const corvin::regions& regions) override
    {
        // Takes what follows the '/': "packs/velmor" gives "velmor". Without a '/', npos + 1 wraps
        // to 0 and the whole variant is the key.
        const std::string key = regions.variant.substr(regions.variant.find('/') + 1);
        return {key + " one", key + " two"};
    }
    void set_course_sets(const std::string& active, const std::vector<course_set>& sets) override
    {
        given_active = active;
        given = sets;
    }
    int loads = 0;
    std::string given_active;
    std::vector<course_set> given;
};

class course_names_test : public course_test::data_folder_test {
protected:
    counting_host host;
};

}  // namespace

TEST_F(course_names_test, names_are_cached_until_the_zip_changes)
{
    build_set("velmor");
    const std::vector<std::string> expected{"velmor one", "velmor two"};
    EXPECT_EQ(read_pack_course_names(data(), "velmor", host), expected);
    EXPECT_EQ(read_pack_course_names(data(), "velmor", host), expected);
    // The first read loaded the pack and wrote the cache, which answered the second.
    EXPECT_EQ(host.loads, 1);
    // A zip of another size: the cache's stamp no longer matches.
    dir.write("packs/velmor/kv.zip", std::string("a rebuilt, longer zip"));
    // The zip has grown from 13 bytes to 21.
    read_pack_course_names(data(), "velmor", host);
    EXPECT_EQ(host.loads, 2);
}

TEST_F(course_names_test, a_cache_with_its_stamp_and_no_names_is_loaded_again)
{
    build_set("ombra");
    // The stamp fits the zip, so the lack of names is the one thing wrong with this cache. The
    // size check below shows that it is rewritten as the stamp and one name per line.
    dir.write("packs/ombra/courses.txt", pack_stamp(data(), "ombra") + "\n\n");
    EXPECT_EQ(read_pack_course_names(data(), "ombra", host).size(), 2u);
    EXPECT_EQ(host.loads, 1);
    EXPECT_EQ(test_support::read_file(dir / "packs/ombra/courses.txt").size(),
              pack_stamp(data(), "ombra").size() + std::string("\nombra one\nombra two\n").size());
}

TEST_F(course_names_test, refresh_hands_every_built_set_and_takes_the_set_in_play_from_its_regions)
{
    build_set("velmor");
    build_set("custom");
    // Stands for the regions of the set being played. Custom's names are read from them, which
    // leaves velmor as the one load.
    corvin::regions in_play;
    in_play.variant = "packs/custom";
    refresh_course_sets(true, data(), "custom", host, in_play);
    ASSERT_EQ(host.given.size(), 2u);
    EXPECT_EQ(host.given_active, "custom");
    EXPECT_EQ(host.given[0].key, "velmor");
    EXPECT_EQ(host.given[1].course_names, (std::vector<std::string>{"custom one", "custom two"}));
    EXPECT_EQ(host.loads, 1) << "the set in play is not loaded again";

    // Emptied first, so that a list still empty after the call shows that false hands the host
    // nothing.
    host.given.clear();
    refresh_course_sets(false, data(), "custom", host, in_play);
    EXPECT_TRUE(host.given.empty());
    EXPECT_TRUE(host.given_active == "custom");
}
