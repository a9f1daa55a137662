#pragma once
#include <string_view>

#include "deps/deps_state.h"
#include "project/project_state.h"

/// Stores VALUE for KEY (the later value wins); a key equal to its value is
/// dropped with a debug line. TAG names the caller in debug lines.
bool setDepValue(DepValueMap& map, std::string_view key, std::string_view value,
                 std::string_view tag);

/// Adds the ITEMS (separated by '|', blanks or line ends) to the set of KEY,
/// dropping KEY itself.
bool addDepItems(DepSetMap& map, std::string_view key, std::string_view items,
                 std::string_view tag);

/// Transitive closure in place: passes until nothing changes.
bool closeDeps(DepSetMap& map);

/// The keys that are members of their own set, joined by blanks.
Str depCycles(const DepSetMap& map);

/// Closes a copy of MAP, logs the change with LABEL, fails on a cycle
/// ("Circular dependencies"); with APPLY, MAP becomes the closed copy.
/// With REPORTED, a cycle already in it is not logged again.
bool checkDeps(DepSetMap& map, bool apply, std::string_view label, StrSet* reported = nullptr);

/// Adds to TARGET the entries of SOURCE whose key and members are items of
/// the '|'-list NAMES.
bool restrictDeps(DepSetMap& target, const DepSetMap& source, std::string_view names);

/// "key : member member" lines (a set map) and "key : value" lines.
Str printDeps(const DepSetMap& map);
Str printDeps(const DepValueMap& map);

/// PROJECT's own relations: it needs its libraries and its sub-projects.
bool depsGen(const ProjectState& project);

/// Derives projectNeeds, needsWithProviders, projectNeedsWithProviders and
/// schedule from needs and providerOf, within PROJECT's names.
bool depsRemix(const ProjectState& project);

/// depsGen, depsCatch and depsRemix, each timed and named when it fails.
bool initDeps(const ProjectState& project);

/// The -D D listing of every map (and, with -D o, the stage durations).
void printAllDeps();
