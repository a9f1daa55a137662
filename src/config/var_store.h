#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string_view>

#include "runtime/str.h"

/// The run's named string variables, in byte-wise name order. Lookups fall
/// back to the builtins CWD, OS_NAME, _HOME_, _TMP_, _USER_ and then to the
/// process environment; what a fallback finds is stored.
class VarStore {
 public:
  using Map = std::map<Str, Str, std::less<>>;

  /// Inserts or overwrites NAME; false for an empty name.
  bool set(std::string_view name, std::string_view value);
  /// The value by the lookup rule; empty when nothing is found.
  Str lookup(std::string_view name);
  /// lookup that also tells whether a value was found.
  bool get(std::string_view name, Str& value);
  /// The value as a decimal integer, 0 when absent or not a number.
  int64_t getInt(std::string_view name);
  /// True when NAME is stored (no fallbacks).
  bool has(std::string_view name) const;
  /// The stored value, or nothing (no fallbacks, nothing stored).
  const Str* find(std::string_view name) const;
  /// Erases NAME from the store and from the process environment.
  bool remove(std::string_view name);
  /// Copies the stored value into the process environment (empty unsets).
  bool exportVar(std::string_view name);
  /// set, then exportVar.
  bool setAndExport(std::string_view name, std::string_view value);
  /// Applies an assignment operator ("=", ":=", "+=", "-=", "%=", "/=");
  /// an unknown one appends "Unknown operator '...'" to ERRORS.
  bool assignOp(std::string_view name, std::string_view op, std::string_view value, Str& errors);

  const Map& all() const { return vars_; }
  /// Every name looked for so far (get, lookup, has, find): what the run reads.
  const std::set<Str, std::less<>>& readNames() const { return read_; }
  size_t size() const { return vars_.size(); }

 private:
  std::optional<Str> builtin(std::string_view name);

  Map vars_;
  // Computed once per store, which is once per run.
  std::map<Str, Str, std::less<>> builtins_;
  // Filled by the reading functions, const or not, so that a name that is
  // set and never read can be told from a setting.
  mutable std::set<Str, std::less<>> read_;
};

/// Where a shell stands at a variable reference of a command text.
enum class ShellContext { Plain, DoubleQuoted };

/// Inserts the value of the reference NAME into OUT itself, quoted for the
/// shell's CONTEXT there, and returns true; false leaves it to the store.
using VarInserter = std::function<bool(std::string_view name, ShellContext context, Str& out)>;

/// Replaces $NAME and ${NAME} in TEXT (not inside single quotes; "\\", "\$",
/// "\{", "\}" are escapes). With SEPS, runs of its characters become its first
/// character and leading and trailing ones are dropped. With INSERT, TEXT is
/// a shell command, and INSERT may insert each value itself.
bool expandVars(VarStore& vars, Str& text, std::string_view seps = {},
                const VarInserter* insert = nullptr);

/// Expands the stored value of NAME, stores and returns the result; an
/// unknown name gives the empty text and stores nothing.
Str expandStored(VarStore& vars, std::string_view name, std::string_view seps = {});

/// Runs of SEPS characters in TEXT become SEPS[0]; none at either end.
void normaliseSeparators(Str& text, std::string_view seps);

/// The evaluation pass over all stored variables; false when a step failed.
bool evalVars(VarStore& vars);
