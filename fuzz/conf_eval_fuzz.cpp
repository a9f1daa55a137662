// Fuzzes the configuration reader (logical lines, expansion, parsing,
// assignments) and expandVars. Commands are taken by a callback that runs
// nothing, so no input can reach the shell or change the environment.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "config/conf_eval.h"
#include "driver/app_state.h"
#include "log/logger.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  AppState state;
  AppState* previous = installAppState(&state);
  setThreshold(3);
  VarStore& vars = state.config.vars;
  vars.set("Y", "a  b");
  vars.set("SELF", "$SELF");

  Str errors;
  StrVec chain, evaluated;
  const LineCallback inert = [](ConfLine& line, VarStore&, std::string_view, Str&) {
    if (line.kind == LineKind::Command) line.handled = line.result = true;
  };
  EvalContext ctx{vars, "conf", inert, errors, "L", &chain, &evaluated, {}};
  Eval(text, ctx, "fuzz.conf");

  Str copy(text);
  expandVars(vars, copy);
  copy.assign(text);
  expandVars(vars, copy, "|\r\n \t");
  evalVars(vars);
  installAppState(previous);
  return 0;
}
