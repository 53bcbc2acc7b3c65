#pragma once

// The builder's command line and environment for one build. Every path the
// builder gets is absolute, so a file whose name starts with "-" stays a
// path and is never read as one of the builder's options; the environment
// is a fresh copy for each build, so nothing one build was given reaches
// the next or the program itself.

#include "host/courses/course_builder/pack_build.h"

#include <optional>
#include <string>
#include <vector>

namespace course_builder {

// "NAME=value" lists.
std::optional<std::string> env_value(const std::vector<std::string>& env, const std::string& name);
void env_set(std::vector<std::string>& env, const std::string& name, const std::string& value);
void env_unset(std::vector<std::string>& env, const std::string& name);

// Where the builder is: a program, or a Python source tree.
struct builder_location {
    std::string program;      // the builder program; "" for the Python form
    std::string source_root;  // the Python form's source tree
};
// Nothing when neither is there.
std::optional<builder_location> find_builder(const builder_setup& setup);

std::string absolute_path(const std::string& path);

}  // namespace course_builder
