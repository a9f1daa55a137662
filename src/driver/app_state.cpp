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
