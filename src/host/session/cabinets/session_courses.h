#pragma once

// The racing game's course builds in a session of cabinets, as the single
// cabinet's loop runs them (course_builds/front_end_builds.h): at the start
// the first start's chosen builds and the automatic checks, once a pass the
// poll, whose finished build every cabinet's host hears about and the
// player is told of over the menu, and at the end a running build stopped.

#include "host/session/cabinets/cabinet_session.h"
#include "host/courses/course_builder/pack_build.h"

#include <cstdint>
#include <functional>

// Nothing outside the racing game (`racing` false) or without a builder
// set-up; else the builds start. Cabinet 0 keeps that the first start's
// questions were asked in this run, and every cabinet learns the built
// sets.
void start_session_courses(cabinet_session& s, bool racing, std::function<course_builder::builder_setup()> setup);
// One pass: polls the builds; while one runs and the menu is open, the
// menu is refreshed every 5 s.
void step_session_courses(cabinet_session& s, uint64_t now_ns);
// The first line of the split window's notice while a build runs:
// "Building <set>: <the report's last line>" (or "Building <set>..."), the
// report read again at most once a second; "" without a running build.
const std::string& session_courses_notice(cabinet_session& s, uint64_t now_ns);
void stop_session_courses(cabinet_session& s);
// The root page's Courses row opens the Courses page (after
// `start_session_courses`, with the menu bound): choosing another set there
// ends the session and starts the program again with it.
void bind_session_courses_page(cabinet_session& s);
