// The option table is the one list of options: the fixed option string, the
// handlers and the help rows must agree with it.
#include <gtest/gtest.h>

#include <set>

#include "run/help_table.h"
#include "run/option_table.h"

namespace {

TEST(OptionTable, ImpliesTheFixedOptionString) {
  // The two strings are compared whole, so the order of the rows counts as well as their letters.
  // A new option means changing the table, the fixed string and this length together.
  EXPECT_EQ(kOptionString.size(), 86u);
  EXPECT_EQ(OptionStringFromTable(), std::string(kOptionString));
}

TEST(OptionTable, EveryLetterOnceAndHandledRowsHaveHandlers) {
  std::set<char> seen;
  for (const OptionRow &row : OptionTable()) {
    EXPECT_TRUE(seen.insert(row.Letter).second) << "letter twice: " << row.Letter;
    // Works in both directions: a handled row without a handler fails, and so does a handler on a
    // row of another kind.
    EXPECT_EQ(row.Kind == OptionKind::Handled, row.Handler != nullptr) << row.Letter;
  }
  EXPECT_EQ(FindOptionRow('!')->Kind, OptionKind::Unhandled);
  EXPECT_EQ(FindOptionRow('?')->Kind, OptionKind::Help);
  // An unknown letter gives a null pointer, so a caller must test the result before using it.
  EXPECT_EQ(FindOptionRow('z'), nullptr);
}

TEST(OptionTable, HelpRowsAndOptionsAgree) {
  std::set<char> helpKeys;
  // Key 0 marks rows that belong to no option.
  for (const HelpRow &row : HelpRows())
    if (row.Key != 0) helpKeys.insert(row.Key);
  for (const OptionRow &row : OptionTable())
    EXPECT_EQ(helpKeys.count(row.Letter) == 1, row.Documented) << "help rows of -" << row.Letter;
  for (char key : helpKeys) EXPECT_NE(FindOptionRow(key), nullptr) << "help key -" << key;
}

TEST(HelpTable, RowsAreWholeLinesAndOptionsAreContiguous) {
  auto rows = HelpRows();
  ASSERT_EQ(rows.size(), 139u);
  // Keys whose run of rows has ended. For keys a, a, b, a the second run of a finds it here and
  // fails. Key 0 is not entered, so its rows may stand in several places.
  std::set<char> finished;
  char current = 0;
  for (const HelpRow &row : rows) {
    std::string text = row.Text;
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back(), '\n') << text;
    // The first newline must also be the last character, so a row is exactly one line.
    EXPECT_EQ(text.find('\n'), text.size() - 1) << text;
    if (row.Key != current) {
      if (current != 0) finished.insert(current);
      EXPECT_EQ(finished.count(row.Key), 0u) << "rows of -" << row.Key << " are split";
      current = row.Key;
    }
  }
  EXPECT_STREQ(rows.front().Text, "Usage: Pelk <Optional flags as below>\n");
  EXPECT_STREQ(rows.back().Text, "Publish on a topic              : pelk -Ts:TopicStr \n");
}

}  // namespace
