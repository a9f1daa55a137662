#include "driver/app_state.h"

namespace {

AppState* gCurrent = nullptr;

AppState& fallbackState() {
  static AppState state;
  return state;
}

}  // namespace

AppState& app() {
  return gCurrent != nullptr ? *gCurrent : fallbackState();
}

AppState* installAppState(AppState* state) {
  AppState* previous = gCurrent;
  gCurrent = state;
  return previous;
}

// Each subsystem reaches its own slice of the state through its accessor, so
// that it needs to know nothing of the others.
LogState& logState() {
  return app().log;
}
FsState& fsState() {
  return app().fs;
}
ConfigState& configState() {
  return app().config;
}
ProjectState& projectState() {
  return app().project;
}
JobsState& jobsState() {
  return app().jobs;
}
DepsState& depsState() {
  return app().deps;
}
CacheState& cacheState() {
  return app().cache;
}
GoalsState& goalsState() {
  return app().goals;
}
