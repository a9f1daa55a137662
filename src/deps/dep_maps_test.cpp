#include "deps/dep_maps.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "driver/app_state.h"
#include "fresh_state.h"

using ::testing::HasSubstr;

namespace {

DepSetMap setMap(std::initializer_list<std::pair<const char*, StrSet>> entries) {
  DepSetMap m;
  for (const auto& [k, v] : entries) m[k] = v;
  return m;
}

// A project P with the sub-projects NAMES.
void project(const Str& subs) {
  app().config.vars.set("PROJ_NAME", "P");
  app().project.subProjectNames = subs;
  app().project.projectNames = subs.empty() ? "P" : "P|" + subs;
}

}  // namespace

TEST(DepMaps, ValuesAndItemsDropSelfAndLaterValuesWin) {
  FreshState fresh;
  std::bitset<128> d;
  d.set('d');
  setTraceSettings(false, d, {});
  FdCapture err;
  DepValueMap pp;
  EXPECT_TRUE(setDepValue(pp, "x", "A", "imp"));
  EXPECT_TRUE(setDepValue(pp, "x", "B", "imp"));
  EXPECT_TRUE(setDepValue(pp, "y", "y", "imp"));
  EXPECT_TRUE(setDepValue(pp, "", "z", "imp"));
  EXPECT_EQ(printDeps(pp), "x : B\n");
  DepSetMap nnn;
  EXPECT_TRUE(addDepItems(nnn, "A", "A", "imp"));
  EXPECT_TRUE(addDepItems(nnn, "B", "c|d e\nB", "imp"));
  EXPECT_EQ(printDeps(nnn), "B : c d e\n") << "a self-dependency creates no entry";
  const std::string log = err.text();
  EXPECT_THAT(log, HasSubstr("~~ | imp deps drop repl | x : B -- A\n"));
  EXPECT_THAT(log, HasSubstr("~~ | imp deps drop eq | y : y\n"));
  EXPECT_THAT(log, HasSubstr("~~ | imp deps drop eq | A : A\n"));
}

TEST(DepMaps, ClosureIsIndependentOfKeyOrder) {
  for (const DepSetMap& start : {setMap({{"a", {"b"}}, {"b", {"c"}}, {"c", {"d"}}}),
                                 setMap({{"c", {"d"}}, {"b", {"c"}}, {"a", {"b"}}})}) {
    DepSetMap m = start;
    EXPECT_TRUE(closeDeps(m));
    EXPECT_EQ(printDeps(m), "a : b c d\nb : c d\nc : d\n");
    EXPECT_EQ(depCycles(m), "");
  }
  DepSetMap cyc = setMap({{"A", {"B"}}, {"B", {"A"}}, {"P", {"A", "B"}}});
  closeDeps(cyc);
  EXPECT_EQ(depCycles(cyc), "A B") << "P reaches the cycle but is not on it";
}

TEST(DepMaps, RestrictKeepsOnlyNamedKeysAndMembers) {
  DepSetMap out;
  restrictDeps(out, setMap({{"A", {"x", "B"}}, {"x", {"B"}}, {"B", {"y"}}}), "P|A|B");
  EXPECT_EQ(printDeps(out), "A : B\n") << "B keeps no member, so it gets no entry";
}

TEST(DepMaps, RemixResolvesProvidersIntoTheSchedule) {
  FreshState fresh;
  project("A|B");
  DepsState& d = depsState();
  d.providerOf["x"] = "B";  // x lives inside B
  d.needs["A"] = {"x"};
  d.needs["P"] = {"A", "B"};
  EXPECT_TRUE(depsRemix(app().project));
  EXPECT_EQ(printDeps(d.needsWithProviders), "A : B x\nP : A B x\n");
  EXPECT_EQ(printDeps(d.schedule), "A : B\nP : A B\n");
}

TEST(DepMaps, CyclesFailAndNameEveryNodeOnThem) {
  FreshState fresh;
  project("A|B");
  DepsState& d = depsState();
  d.needs = setMap({{"A", {"B"}}, {"B", {"A"}}, {"P", {"A", "B"}}});
  FdCapture err;
  EXPECT_FALSE(depsRemix(app().project));
  const std::string log = err.text();
  EXPECT_THAT(log, HasSubstr("!! | P | Circular dependencies: A B\n"));
  EXPECT_EQ(log.find("Circular"), log.rfind("Circular")) << "reported once: " << log;
  EXPECT_TRUE(d.needs["A"].count("A")) << "the closed maps are stored all the same";
}

TEST(DepMaps, GenAddsLibrariesAndSubProjects) {
  FreshState fresh;
  project("lib|tool");
  app().project.subProjects = {{"lib", "lib/"}, {"tool", "tool/"}};
  app().project.depLibNames = {"m", "z"};
  EXPECT_TRUE(depsGen(app().project));
  EXPECT_EQ(printDeps(depsState().needs), "P : lib m tool z\n");
  EXPECT_EQ(printDeps(depsState().parentOf), "lib : P\ntool : P\n");
}

TEST(DepMaps, ALibraryNamedLikeTheProjectIsTheSubProjects) {
  FreshState fresh;
  project("lib|programs");
  DepsState& d = depsState();
  d.providerOf["P"] = "lib";  // the library P, made in lib
  d.needs["programs"] = {"P"};
  d.needs["P"] = {"lib", "programs"};
  EXPECT_TRUE(depsRemix(app().project)) << "no cycle through the project above";
  EXPECT_EQ(printDeps(d.schedule), "P : lib programs\nprograms : lib\n");
}

TEST(DepMaps, ALibraryNamedByItsProjectLivesThere) {
  FreshState fresh;
  project("");
  app().config.vars.set("PROJ_BIN_NAME", "kv");
  app().project.projBinType = BinType::StLib;
  EXPECT_TRUE(depsGen(app().project));
  EXPECT_EQ(printDeps(depsState().parentOf), "kv : P\n");
  app().project.projBinType = BinType::Exe;
  depsState().parentOf.clear();
  EXPECT_TRUE(depsGen(app().project));
  EXPECT_EQ(printDeps(depsState().parentOf), "") << "a program is nobody's library";
}
