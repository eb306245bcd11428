// The message centring and the stop text of a failed write.
#include <string>

#include "forms/form.h"
#include "gtest/gtest.h"

namespace forms {
namespace {

// Outer blanks are dropped first, then the text is centred in 30 cells without returning trailing
// blanks. The 23-letter duplicate message leaves 7 blanks: 4 in front, 3 behind.
TEST(CenteredMessageTest, CentresWithTheOddBlankInFront) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"Press Enter to Delete", "     Press Enter to Delete"},  // 5 + 21 + 4
      {"Record will be Added", "     Record will be Added"},    // 5 + 20 + 5
      {"   CREATES DUPLICATE ENTRY  ", "    CREATES DUPLICATE ENTRY"},
      {"     Record will be Added     ", "     Record will be Added"},
      {"", ""},
      {"    ", ""},
      {std::string(30, 'x'), std::string(30, 'x')},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CenteredMessage(c.in), c.out) << '"' << c.in << '"';
  }
}

// "Error: " (7), the error (20) and a blank make 28, leaving 4 for the operation. The second text
// has 31 and stays whole.
TEST(WriteErrorTextTest, CutsTo32Characters) {
  EXPECT_EQ(WriteErrorText("RECORD NOT AVAILABLE", "Changing INCIDENT"),
            "Error: RECORD NOT AVAILABLE Chan");
  EXPECT_EQ(WriteErrorText("DISK FULL", "Adding to DEPT"),
            "Error: DISK FULL Adding to DEPT");
}

}  // namespace
}  // namespace forms
