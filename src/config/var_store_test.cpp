#include "config/var_store.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "fresh_state.h"

TEST(VarStore, LookupFallbacksStoreWhatTheyFind) {
  FreshState fresh;
  VarStore v;
  ::setenv("KW_TEST_EMPTY", "", 1);
  ::unsetenv("KW_TEST_UNSET");
  EXPECT_EQ(v.lookup("KW_TEST_EMPTY"), "");
  EXPECT_TRUE(v.has("KW_TEST_EMPTY")) << "a set but empty environment variable is stored";
  EXPECT_EQ(v.lookup("KW_TEST_UNSET"), "");
  EXPECT_FALSE(v.has("KW_TEST_UNSET"));
  EXPECT_FALSE(v.lookup("CWD").empty());
  v.set("CWD", "stored");
  EXPECT_NE(v.lookup("CWD"), "stored") << "CWD is always computed";
  ::unsetenv("OS_NAME");
  EXPECT_EQ(v.lookup("OS_NAME"), "Linux");
  EXPECT_FALSE(v.set("", "x"));
  EXPECT_EQ(v.lookup(""), "");
}

TEST(VarStore, AssignmentOperators) {
  FreshState fresh;
  VarStore v;
  Str errors;
  struct Case {
    const char* before;
    const char* op;
    const char* value;
    const char* after;
  };
  for (const Case& c : {
           Case{"a", "-=", "b", "a b"},
           Case{"a ", "-=", " b", "a b"},
           Case{"a", "-=", "", "a"},
           Case{"", "-=", "b", "b"},
           Case{"a", "+=", "b", "ab"},
           Case{"a/", "/=", "b", "a/b"},
           Case{"a", "/=", "/b", "a/b"},
           Case{"", "/=", "/b", "b"},
           Case{"a//", "/=", "", "a"},
           Case{"banana", "%=", "a", "bnn"},
           Case{"x", "=", "y", "y"},
           Case{"x", ":=", "y", "y"},
           Case{"aaa", "%=", "", "aaa"},
       }) {
    v.set("X", c.before);
    EXPECT_TRUE(v.assignOp("X", c.op, c.value, errors)) << c.op;
    EXPECT_EQ(v.lookup("X"), c.after) << "'" << c.before << "' " << c.op << " '" << c.value << "'";
  }
  EXPECT_FALSE(v.assignOp("X", "*=", "1", errors));
  EXPECT_EQ(errors, "Unknown operator '*='\n");
}

TEST(ExpandVars, Table) {
  FreshState fresh;
  VarStore v;
  v.set("Y", "a  b");
  v.set("A", "va");
  struct Case {
    const char* in;
    const char* out;
  };
  for (const Case& c : {
           Case{"${A.B}", "${A.B}"},
           Case{"$1", "$1"},
           Case{"$A.B", "va.B"},
           Case{"'$Y'", "'$Y'"},
           Case{"\\$Y", "$Y"},
           Case{"${A}x", "vax"},
           Case{"$A$A", "vava"},
           Case{"$", "$"},
           Case{"${", "${"},
           Case{"${A", "${A"},
           Case{"$(A)", "$(A)"},
           Case{"\\\\", "\\"},
           Case{"\\{\\}", "{}"},
           Case{"\\x", "\\x"},
           Case{"\\'$A'", "\\'$A'"},
           Case{"x\\", "x\\"},
           Case{"$NOPE_KW_X.", "."},
           Case{"'a\\'$A", "'a\\'va"},
       }) {
    Str t = c.in;
    EXPECT_TRUE(expandVars(v, t));
    EXPECT_EQ(t, c.out) << "input: " << c.in;
  }
  v.set("SELF", "$SELF");
  Str t = "$SELF";
  expandVars(v, t);
  EXPECT_EQ(t, "$SELF") << "an inserted value is not expanded again";
  t = "$Y c";
  expandVars(v, t, "\n\r \t");
  EXPECT_EQ(t, "a\nb\nc");
  t = " |a| |b ";
  expandVars(v, t, "|\r\n \t");
  EXPECT_EQ(t, "a|b");
}

TEST(EvalVars, SeparatorsByNameAndVerbatimKinds) {
  FreshState fresh;
  VarStore& v = app().config.vars;
  v.set("Y", "a  b");
  v.set("LS_X", "$Y c");
  v.set("WP_X", "$Y c");
  v.set("X_DIR_ADD", "$Y|c");
  v.set("STEP_X", "echo $Y");
  v.set("CMD_X", "$Y");
  v.set("PLAIN", " $Y ");
  v.set("A_REF", "$Z_LATER");
  v.set("Z_LATER", "$Y");
  ASSERT_TRUE(evalVars(v));
  EXPECT_EQ(v.lookup("LS_X"), "a\nb\nc");
  EXPECT_EQ(v.lookup("WP_X"), "a|b|c");
  EXPECT_EQ(v.lookup("X_DIR_ADD"), "a\nb\nc");
  EXPECT_EQ(v.lookup("STEP_X"), "echo $Y");
  EXPECT_EQ(v.lookup("CMD_X"), "$Y");
  EXPECT_EQ(v.lookup("PLAIN"), " a  b ");
  EXPECT_EQ(v.lookup("A_REF"), "$Y") << "one ordered sweep: Z_LATER was not yet expanded";
}

TEST(ExpandVars, HugeValuesAndEnvironment) {
  FreshState fresh;
  VarStore v;
  const Str big(100 * 1024, 'v');
  ::setenv("KW_TEST_BIG", big.c_str(), 1);
  Str t = "<$KW_TEST_BIG>";
  EXPECT_TRUE(expandVars(v, t));
  EXPECT_EQ(t.size(), big.size() + 2);
  EXPECT_EQ(expandStored(v, "NOT_THERE_KW"), "");
  EXPECT_FALSE(v.has("NOT_THERE_KW"));
  ::unsetenv("KW_TEST_BIG");
}
