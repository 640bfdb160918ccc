// User format files as a user meets them: DRAVON_USERFORMAT_FILE naming the
// file (or turning user formats off), names resolved in the program's own
// directory, -vu, includes, parse errors, the rules choosing a structure for
// the formatted display and the summary line, and -dF:<struct>.
#include <filesystem>

#include "transfer_fixture.h"

namespace {

using pelktest::WriteFile;

constexpr const char *kOrders =
    "; order records\n"
    "enum_int Kind\n{\n  1, NEW ; New order\n  2, CANCEL ;\n}\n"
    "include common.fmt\n"
    "format ORDERS ; Order format\n{\n  struct Order;\n}\n";

constexpr const char *kCommon =
    "struct Order ; Order record\n{\n"
    "  char Id[6] : summary ; Order Id\n"
    "  int Type (Kind) : summary ;\n"
    "  packed (7.2) Amount : summary ;\n"
    "}\n";

class UserFormatE2E : public TransferE2E {
 protected:
  void SetUp() override {
    WriteFile(File("orders.fmt"), kOrders);
    WriteFile(File("common.fmt"), kCommon);
    // "ORD001", type 1, amount 123456.78 packed, in the native byte order.
    WriteFile(File("order.hex"), "4F 52 44 30 30 31 01 00 00 00 01 23 45 67 8C\n");
    auto put = Pelk({"-oDEV.QUEUE.1", "-X" + File("order.hex"), "-aj:ORDERS", "-vQ"});
    ASSERT_EQ(put.ExitStatus, 0) << put.Stderr;
    PutLines("DEV.QUEUE.2", "ORD002");
  }
  pelktest::ProgramResult Run(const std::vector<std::string> &args, const std::string &file) {
    return Pelk(args, "", {{"DRAVON_USERFORMAT_FILE", file}});
  }
};

TEST_F(UserFormatE2E, TheRulesChooseTheStructureOfTheFormattedDisplay) {
  auto r = Run({"-iDEV.QUEUE.1", "-df3", "-vQ"}, File("orders.fmt"));
  EXPECT_EQ(r.ExitStatus, 0) << r.Stderr;
  EXPECT_NE(r.Stdout.find("[   15 bytes] Order record\n"
                          "Order Id     :'ORD001'\n"
                          "Type         :1 (New order)\n"
                          "Amount       :123456.78\n"
                          "End of structure 'Order record' (15 bytes)\n"),
            std::string::npos)
      << r.Stdout;
  EXPECT_EQ(r.Stderr, "");
}

TEST_F(UserFormatE2E, TheSummaryLineShowsTheSummaryMembers) {
  auto r = Run({"-iDEV.QUEUE.1", "-dy", "-vQ"}, File("orders.fmt"));
  EXPECT_EQ(r.ExitStatus, 0) << r.Stderr;
  EXPECT_NE(r.Stdout.find("  1.[  15 bytes] Order Id(ORD001) Type(NEW) Amount(123456.78)\n"), std::string::npos)
      << r.Stdout;
}

TEST_F(UserFormatE2E, TheFormatterARuleNamesShowsTheContent) {
  WriteFile(File("csv.fmt"), "format MYCSV\n{\n  formatter csv\n}\n");
  WriteFile(File("rows.csv"), "a,b\n1,2");
  auto put = Pelk({"-oDEV.QUEUE.3", "-F" + File("rows.csv"), "-aj:MYCSV", "-vQ"});
  ASSERT_EQ(put.ExitStatus, 0) << put.Stderr;
  auto shown = Run({"-iDEV.QUEUE.3", "-df3", "-vQ"}, File("csv.fmt"));
  EXPECT_NE(shown.Stdout.find("[    7 bytes] Message Content\na,\nb\n1,\n2\n"), std::string::npos) << shown.Stdout;
  // Without the rule the same bytes are left over as hexadecimal.
  auto plain = Run({"-iDEV.QUEUE.3", "-df3", "-vQ"}, "none");
  EXPECT_NE(plain.Stdout.find("<7 Remaining Bytes>"), std::string::npos) << plain.Stdout;
}

TEST_F(UserFormatE2E, DashDFForcesAStructureOnAnyMessage) {
  auto r = Run({"-iDEV.QUEUE.2", "-df", "-dF:Order", "-vQ"}, File("orders.fmt"));
  EXPECT_EQ(r.ExitStatus, 0) << r.Stderr;
  EXPECT_NE(r.Stdout.find("[    6 bytes] Order record\nOrder Id     :'ORD002'\n"), std::string::npos) << r.Stdout;
  // Switched off, no structure of that name exists.
  auto off = Run({"-iDEV.QUEUE.2", "-df", "-dF:Order", "-vQ"}, "none");
  EXPECT_NE(off.Stderr.find("Unrecognised user format structure name -dF:Order\n\n"), std::string::npos) << off.Stderr;
  EXPECT_NE(off.ExitStatus, 0);
}

TEST_F(UserFormatE2E, DashVuNamesEveryFileAndNamesResolveInTheProgramsDirectory) {
  auto r = Run({"-iDEV.QUEUE.2", "-vu", "-vQ"}, File("orders.fmt"));
  EXPECT_EQ(r.ExitStatus, 0) << r.Stderr;
  EXPECT_NE(r.Stderr.find("Using user format file '" + File("orders.fmt") + "'.\nUsing user format file '" +
                          File("common.fmt") + "'.\n"),
            std::string::npos)
      << r.Stderr;
  // A relative name is looked for next to the program, not in the current
  // directory, and its absence is reported.
  std::string bin = std::filesystem::canonical(pelktest::BinPath("pelk")).parent_path().string();
  auto missing = Run({"-iDEV.QUEUE.2", "-vQ"}, "subdir/no-such.fmt");
  EXPECT_NE(missing.Stderr.find("User Format File Parse Error \nCan not open user format file '" + bin +
                                "/no-such.fmt'.\n"),
            std::string::npos)
      << missing.Stderr;
  EXPECT_EQ(missing.Stdout, "ORD002\n");  // the run goes on
}

TEST_F(UserFormatE2E, AParseErrorInAnIncludedFileShowsBothLocations) {
  WriteFile(File("common.fmt"), "struct Order\n{\n  intx Id;\n}\n");
  auto r = Run({"-iDEV.QUEUE.2", "-vQ"}, File("orders.fmt"));
  EXPECT_NE(r.Stderr.find("User Format File Parse Error At line 7 of file '" + File("orders.fmt") +
                          "'\nAt line 3 of file '" + File("common.fmt") + "'\n\n'intx' is not a valid field type.\n"),
            std::string::npos)
      << r.Stderr;
  EXPECT_EQ(r.Stdout, "ORD002\n");
}

TEST_F(UserFormatE2E, AnIncludeCycleIsRefusedNamingTheFile) {
  WriteFile(File("common.fmt"), std::string(kCommon) + "include orders.fmt\n");
  auto r = Run({"-iDEV.QUEUE.1", "-dy", "-dF:Order", "-vQ"}, File("orders.fmt"));
  EXPECT_NE(r.Stderr.find("User Format File Parse Error At line 7 of file '" + File("orders.fmt")),
            std::string::npos)
      << r.Stderr;
  EXPECT_NE(r.Stderr.find("Include of '" + File("orders.fmt") + "' refused: the file is already being read.\n"),
            std::string::npos)
      << r.Stderr;
  // What was defined before the cycle stays in force (the rule after the
  // include is never read).
  EXPECT_NE(r.Stdout.find("Order Id(ORD001)"), std::string::npos) << r.Stdout;
}

}  // namespace
