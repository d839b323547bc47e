// Tests of the feed screens' models on a headless run: the matrix (priorities, idle times, table
// names), the symbol setup dialog (checks, write-back, DYNDDE), the feed screen (grid, login
// write-back, connect and start through a plugged-in adapter) and the spread screen with the
// spreads' rebuild and real-time update.
#include <gtest/gtest.h>

#include "feeds/setup/feed_screen_model.h"
#include "feeds/setup/feed_setup_model.h"
#include "feeds/setup/matrix_model.h"
#include "feeds/setup/setup_fixture.h"
#include "feeds/setup/spread_screen_model.h"
#include "platform/ini/ini_file.h"
#include "platform/secret/secret_box.h"

namespace qavix {
namespace {

using testing_support::ReadFile;
using testing_support::WriteFile;

// Two real-time feeds, so that priorities can clash, and one end-of-day feed. The key is the
// feed's code, which also names its folder; the value is the display name.
constexpr char kFeedsIni[] = "[RTFEEDS]\nF1=Feed one\nF2=Feed two\n[EODFEEDS]\nE1=Daily\n";

// Adds the feed list and one table of each kind. The base SetUp must run first, since it creates
// the database and the tick path used here.
struct MatrixTest : TSetupFixture {
  void SetUp() override {
    TSetupFixture::SetUp();
    WriteFile(Feeds("feeds.ini"), kFeedsIni);
    db->CreateSymbolTable("DAX");
    db->CreateSymbolTable("Bund_eod");
    path->RefreshTables();
  }
};

// Follows a priority from the refusal without a table through saving and a clash to a second model
// that reads it back.
TEST_F(MatrixTest, PrioritiesMustDifferAndIdleTimesRoundTrip) {
  TMatrixModel m(C(), *path);
  m.Load();
  ASSERT_EQ(m.RealTime().size(), 2u);
  EXPECT_EQ(m.PriorityCount(false), 2);
  EXPECT_EQ(m.MaxIdleChoices().front(), 10);
  EXPECT_EQ(m.MaxIdleChoices().back(), 100);

  EXPECT_FALSE(m.SetPriority("F1", false, 2, 10));  // no table selected
  EXPECT_EQ(Last(), Error("FrmMatrix", 103));

  m.Select("DAX");
  EXPECT_TRUE(m.SetPriority("F1", false, 2, 30));
  // The inserts of the caption are the table, the feed's display name and the file, in this order.
  EXPECT_EQ(ui.StatusPanel(2), "Priorität von DAX für Feed one gespeichert in " + Feeds("F1/symbols.ini"));
  // Taken after F1 got priority 2 and before F2 asks for the same, so the comparison shows that
  // the clash is found ahead of any write.
  const std::string before = ReadFile(Feeds("F2/symbols.ini"));
  EXPECT_FALSE(m.SetPriority("F2", false, 2, 20));
  EXPECT_EQ(Last(), Error("FrmMatrix", 101));
  EXPECT_EQ(ReadFile(Feeds("F2/symbols.ini")), before);  // nothing written
  EXPECT_TRUE(m.SetPriority("F2", false, 1, 20));

  // Selecting the table again shows what was written.
  TMatrixModel again(C(), *path);
  // A second model shares no rows with the first, so the values checked below must come from the
  // files.
  again.Load();
  again.Select("DAX");
  EXPECT_EQ(again.RealTime()[0].Priority, 2);
  EXPECT_EQ(again.RealTime()[0].MaxIdle, 30);
  EXPECT_EQ(again.RealTime()[1].Priority, 1);
  EXPECT_EQ(platform::IniFile(Feeds("F1/symbols.ini")).readInteger("DAX", "MAXIDLE", 0), 30);
  EXPECT_FALSE(again.ShowsEndOfDay());
  again.Select("Bund_eod");
  EXPECT_TRUE(again.ShowsEndOfDay());
  EXPECT_TRUE(again.SetPriority("E1", true, 1, 0));
  // Tests that the key is absent. Reading it as an integer with default 0 could not tell a missing
  // key from a stored 0, the idle time passed above.
  EXPECT_FALSE(platform::IniFile(Feeds("E1/symbols.ini")).readString("Bund_eod", "MAXIDLE"));
}

TEST_F(MatrixTest, SetupButtonChecksTableKindAndPriorities) {
  TMatrixModel m(C(), *path);
  m.Load();
  struct Case {
    std::string table, code;
    bool eod;
    int error;  // 0: the dialog may open
  };
  // The first three cases stop at different checks: no table, a real-time feed on an end-of-day
  // table, and the reverse. In the last two no priorities are stored, so all are 0 and do not
  // clash.
  const std::vector<Case> cases = {{"", "F1", false, 103},
                                   {"Bund_eod", "F1", false, 105},
                                   {"DAX", "E1", true, 106},
                                   {"DAX", "F1", false, 0},
                                   {"Bund_eod", "E1", true, 0}};
  for (const Case& c : cases) {
    m.Select(c.table);
    const TMatrixRow* row = m.CanSetup(c.code, c.eod);
    EXPECT_EQ(row != nullptr, c.error == 0) << c.table << " " << c.code;
    if (c.error) {
      EXPECT_EQ(Last(), Error("FrmMatrix", c.error)) << c.table;
    }
  }
  // Priorities made equal by hand in the files refuse the dialog.
  WriteFile(Feeds("F1/symbols.ini"), "[DAX]\nPRIORITY=1\n");
  WriteFile(Feeds("F2/symbols.ini"), "[DAX]\nPRIORITY=1\n");
  // Needed after writing the files: the model still holds the zeros of its last Select and would
  // let the dialog open.
  m.Select("DAX");
  EXPECT_EQ(m.CanSetup("F1", false), nullptr);
  EXPECT_EQ(Last(), Error("FrmMatrix", 104));
}

TEST_F(MatrixTest, TableNamesAreCleanedOrRefused) {
  TMatrixModel m(C(), *path);
  m.Load();
  // Repeated here because the model's own constant is local to its source file; the two texts must
  // match character by character.
  const std::string refused = "(. \\ / # * ? ! [ ] = \" : < > |)";
  struct Case {
    std::string field;
    bool eod;
    std::string created;  // "" when refused
    std::string shown;    // the error line, or "" when the table was created
  };
  // An inner blank becomes '_', but a tab is no blank and stays, so "tab\tname" fails as holding a
  // control character. Three blanks are trimmed to nothing and give 102 instead of a name of
  // underscores.
  const std::vector<Case> cases = {
      {"DAX future", false, "DAX_future", ""},
      {"Bobl", true, "Bobl_eod", ""},
      {"a.b", false, "", Error("FrmMatrix", 107, refused)},
      {"x[1]", false, "", Error("FrmMatrix", 107, refused)},
      {"k=v", false, "", Error("FrmMatrix", 107, refused)},
      {"a|b", false, "", Error("FrmMatrix", 107, refused)},
      {"tab\tname", false, "", Error("FrmMatrix", 107, refused)},
      {"DAX-VS-FDAX", false, "", Error("FrmMatrix", 108, "-VS-")},
      {"   ", false, "", Error("FrmMatrix", 102)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(m.CreateTable(c.field, c.eod), c.created) << c.field;
    if (c.created.empty()) {
      // Refusals arrive as an error box in the journal, whereas success and an existing name are
      // reported in the status panel.
      EXPECT_EQ(Last(), c.shown) << c.field;
    } else {
      EXPECT_TRUE(db->IsTable(c.created));
      EXPECT_EQ(ui.StatusColour(2), kColourGreen);
      EXPECT_EQ(ui.StatusPanel(2), "Die Tabelle " + c.created + " wurde angelegt.");
    }
  }
  // The name is valid and the fixture has created the table, so this reaches the branch for
  // existing tables: an empty result and a red status text.
  EXPECT_EQ(m.CreateTable("DAX", false), "");  // exists
  EXPECT_EQ(ui.StatusColour(2), kColourRed);
  EXPECT_EQ(ui.StatusPanel(2), "Die Tabelle DAX gibt es schon.");
  // No Load is called here; CreateTable refreshes the list itself.
  EXPECT_NE(std::find(m.Tables().begin(), m.Tables().end(), "DAX_future"), m.Tables().end());

  m.Select("DAX_future");
  // The answers are used up in order: the first DeleteTable gets the no, the second the yes.
  ui.QueueAnswers({false, true});
  EXPECT_FALSE(m.DeleteTable());  // not confirmed
  EXPECT_TRUE(db->IsTable("DAX_future"));
  EXPECT_TRUE(m.DeleteTable());
  EXPECT_FALSE(db->IsTable("DAX_future"));
  EXPECT_EQ(ui.StatusPanel(2), "Die Tabelle DAX_future wurde gelöscht.");
  // The successful deletion cleared the selection, so this call stops before asking and needs no
  // further answer.
  EXPECT_FALSE(m.DeleteTable());  // nothing selected any more
  EXPECT_EQ(Last(), Error("FrmMatrix", 103));
}

// A DDE-like feed: a symbol edit field S (required), an option list G, a preset list V.
constexpr char kDdeGui[] =
    "[DEFAULT]\nCT=2\nSYMB=S\nSYMBDELIMITER=\nDYNDDE=DDEIS\nU=1\nP=1\nS=0\nH=3\nPT=2\nI=0\n"
    "[HEAD]\n1=S\n2=G\n3=V\n[WIDTH]\n1=80\n2=20\n[TYPE]\n1=1\n2=2\n3=2\n[REQ]\n1=0\n"
    "[PRESETTINGS]\nV=Bid;Ask;Last\n[SERVER]\nlive=quotes.example\ndemo=demo.example\n"
    "[LOGIN]\nU=trader\nS=demo\nPT=4001\n";

// Gives F1 a GUI.ini and leaves F2 without one, which the test of the missing file relies on.
// GBPUSD is a second real-time table, so that two symbols can be set up for one feed.
struct SetupDialogTest : MatrixTest {
  void SetUp() override {
    MatrixTest::SetUp();
    WriteFile(Feeds("F1/GUI.ini"), kDdeGui);
    db->CreateSymbolTable("GBPUSD");
  }
  // Builds a new model per call, so later checks see what is in the files and not what an earlier
  // dialog held. Priority 2 and idle time 30 are fixed here and turn up in the saved section.
  TFeedSetupModel Dialog(const std::string& table) {
    return TFeedSetupModel(C(), *db, home / "feeds", {"F1", "Feed one", false}, table, 2, 30);
  }
};

// Runs one feed through a refused save, two good ones, two more refusals and a deletion, checking
// symbols.ini and the DDEI list as it goes.
TEST_F(SetupDialogTest, SaveWritesTheSectionAndKeepsTheDynamicListInStep) {
  auto d = Dialog("DAX");
  ASSERT_TRUE(d.Usable());
  EXPECT_EQ(d.Title(), C().GetCaption("FrmFeedSetup", "1000") + " Feed one");
  ASSERT_EQ(d.Columns().size(), 3u);
  EXPECT_TRUE(d.Columns()[0].Required);
  // The entries of G are not in the fixture's GUI.ini, while those of V come from its
  // [PRESETTINGS] line, split at ';'.
  EXPECT_EQ(d.Columns()[1].Entries, (std::vector<std::string>{"----", "Call", "Put"}));
  EXPECT_EQ(d.Columns()[2].Entries, (std::vector<std::string>{"Bid", "Ask", "Last"}));

  int missing = 0;
  // A lone blank counts as empty. The refusal reports column 0, the symbol field S, and leaves no
  // symbols.ini behind.
  EXPECT_FALSE(d.Save({" ", "0", "1"}, &missing));
  EXPECT_EQ(missing, 0);
  EXPECT_EQ(Last(), Error("FrmFeedSetup", TFeedSetupModel::kRequiredError));
  EXPECT_FALSE(platform::IniFile(Feeds("F1/symbols.ini")).exists());

  // Lists are passed as entry indexes in text form: "0" is "----" in G and "1" is "Ask" in V.
  ASSERT_TRUE(d.Save({"EURUSD", "0", "1"}));
  EXPECT_EQ(ui.StatusPanel(2), "Einrichtung von DAX für Feed one gespeichert in " + Feeds("F1/symbols.ini"));
  platform::IniFile symbols(Feeds("F1/symbols.ini"));
  // S, G and V come from the values passed to Save; TABLE, PRIORITY and MAXIDLE come from the
  // arguments the dialog was built with.
  for (auto [key, value] : std::vector<std::pair<std::string, std::string>>{
           {"S", "EURUSD"}, {"G", "0"}, {"V", "1"}, {"TABLE", "DAX"}, {"PRIORITY", "2"},
           {"MAXIDLE", "30"}})
    EXPECT_EQ(symbols.readString("DAX", key, "-"), value) << key;
  ASSERT_TRUE(Dialog("GBPUSD").Save({"GBPUSD", "2", "0"}));
  // Both saved symbols are in the list, joined by ';'.
  EXPECT_EQ(platform::IniFile(Feeds("F1/GUI.ini")).readString("DEFAULT", "DDEI", ""),
            "EURUSD;GBPUSD");
  EXPECT_EQ(Dialog("DAX").Sections(), (std::vector<std::string>{"DAX", "GBPUSD"}));
  // Values come back in column order S, G, V, with lists still as indexes: "2" and not "Put".
  EXPECT_EQ(Dialog("DAX").StoredValues("GBPUSD"),
            (std::vector<std::string>{"GBPUSD", "2", "0"}));

  // The same feed-side symbol for another table, and a table that does not exist, are refused.
  const std::string before = ReadFile(Feeds("F1/symbols.ini"));
  EXPECT_FALSE(Dialog("Bund_eod").Save({"EUR USD", "0", "0"}));  // blanks do not count
  // The insert names the table that already uses the symbol, here DAX with EURUSD.
  EXPECT_EQ(Last(), Error("FrmFeedSetup", 102, "DAX"));
  EXPECT_FALSE(Dialog("NoSuch").Save({"USDJPY", "0", "0"}));
  EXPECT_EQ(Last(), Error("FrmFeedSetup", 104));
  EXPECT_EQ(ReadFile(Feeds("F1/symbols.ini")), before);

  // Delete asks, removes the section and the item from the dynamic list.
  ui.QueueAnswers({true});
  EXPECT_TRUE(Dialog("DAX").Delete());
  EXPECT_FALSE(platform::IniFile(Feeds("F1/symbols.ini")).sectionExists("DAX"));
  // Just the deleted section's symbol leaves the list; GBPUSD stays because its section still
  // exists.
  EXPECT_EQ(platform::IniFile(Feeds("F1/GUI.ini")).readString("DEFAULT", "DDEI", ""), "GBPUSD");
}

// F2 has no GUI.ini, so the dialog names the missing path and refuses to save, even with an empty
// list of values.
TEST_F(SetupDialogTest, MissingSettingsFileDisablesTheDialog) {
  TFeedSetupModel d(C(), *db, home / "feeds", {"F2", "Feed two", false}, "DAX", 0, 10);
  EXPECT_FALSE(d.Usable());
  EXPECT_EQ(d.MissingText(),
            C().GetErrorText("FrmFeedSetup", 101) + " " + Feeds("F2/GUI.ini"));
  EXPECT_FALSE(d.Save({}));
}

TEST_F(SetupDialogTest, TheFeedsSymbolNoteIsShownOnlyWhereItsGuiNamesOne) {
  EXPECT_EQ(Dialog("DAX").SymbolNote(), "");
  // Written after the first check; the next Dialog call builds a new model and so picks it up. The
  // value is the number of a caption in section FrmFeedSetup.
  ASSERT_TRUE(platform::IniFile(Feeds("F1/GUI.ini")).writeString("DEFAULT", "SYMBNOTE", "6"));
  const std::string note = Dialog("DAX").SymbolNote();
  EXPECT_EQ(note, C().GetCaption("FrmFeedSetup", "6"));
  // Looks for a piece of the real text, since the comparison above would also hold if both sides
  // were empty.
  EXPECT_NE(note.find("YMH7"), std::string::npos) << note;
}

// Takes one feed through the whole screen: grid, login, widths, connecting and advising, and then
// switches to a feed that has no adapter. The steps build on each other, so their order matters.
TEST_F(SetupDialogTest, FeedScreenShowsGridLoginAndDrivesTheFeedItem) {
  WriteFile(Feeds("F1/symbols.ini"),
            "[DAX]\nS=EURUSD\nG=1\nV=2\nTABLE=DAX\nPRIORITY=1\nMAXIDLE=10\n");
  TFeedScreenModel screen(C(), path->Registry(), false);
  screen.Load();
  ASSERT_EQ(screen.Feeds().size(), 2u);
  ASSERT_TRUE(screen.Show(0));
  ASSERT_TRUE(screen.HasGrid());
  EXPECT_EQ(screen.Columns()[0].Width, 80);
  EXPECT_EQ(screen.Columns()[1].Width, TFeedFiles::kMinWidth);  // 20 is too narrow
  ASSERT_EQ(screen.Rows().size(), 1u);
  // The file holds indexes and the grid shows the entries: G=1 becomes "Call", the second of its
  // list, and V=2 becomes "Last". The text of S is shown as stored.
  EXPECT_EQ(screen.Rows()[0], (std::vector<std::string>{"EURUSD", "Call", "Last"}));
  EXPECT_EQ(screen.LoginValue("U"), "trader");
  // Without a stored password the value is empty; once one is set it reads "*", so the screen can
  // tell the two states apart.
  EXPECT_EQ(screen.LoginValue("P"), "");
  EXPECT_TRUE(screen.LoginVisible("U"));
  EXPECT_FALSE(screen.LoginVisible("H"));  // code 3 hides
  EXPECT_FALSE(screen.LoginVisible("I"));
  // The keys of [SERVER] are listed in file order, not sorted.
  EXPECT_EQ(screen.ServerKeys(), (std::vector<std::string>{"live", "demo"}));

  // The password is stored sealed and never handed back.
  ASSERT_TRUE(screen.SetLogin("P", "s3cret-pw"));
  const std::string stored = platform::IniFile(Feeds("F1/GUI.ini")).readString("LOGIN", "P", "");
  // The stored value must be recognised as sealed, and the next check searches the whole file for
  // the plain text.
  EXPECT_TRUE(platform::SecretBox::IsProtected(stored));
  EXPECT_EQ(ReadFile(Feeds("F1/GUI.ini")).find("s3cret-pw"), std::string::npos);
  EXPECT_EQ(screen.LoginValue("P"), "*");
  // The status line says it was saved, and where, never what.
  EXPECT_NE(ui.StatusPanel(2).find("gespeichert"), std::string::npos) << ui.StatusPanel(2);
  EXPECT_NE(ui.StatusPanel(2).find(Feeds("F1/GUI.ini")), std::string::npos) << ui.StatusPanel(2);
  EXPECT_EQ(ui.StatusPanel(2).find("s3cret-pw"), std::string::npos);
  ASSERT_TRUE(screen.SetLogin("U", "other"));
  ASSERT_TRUE(screen.SetColumnWidth(0, 120));
  ASSERT_TRUE(screen.SetColumnWidth(1, 10));
  EXPECT_EQ(platform::IniFile(Feeds("F1/GUI.ini")).readInteger("WIDTH", "1", 0), 120);
  // Columns count from 0 in the call and from 1 in the file, so column 1 is key "2". The width of
  // 10 asked for is raised to 45 before it is written.
  EXPECT_EQ(platform::IniFile(Feeds("F1/GUI.ini")).readInteger("WIDTH", "2", 0), 45);

  screen.StartClick();  // not connected
  EXPECT_EQ(Last(), Error("GLOBAL", 4));
  // GUI.ini has CT=2, the type the fixture's adapter is registered for. That adapter connects
  // within the call, so the result can be checked without running the event loop.
  screen.ConnectClick();
  ASSERT_TRUE(screen.Connected());
  const TFeedItem* item = path->Registry().FeedItem("F1");
  EXPECT_EQ(item->User, "other");
  // The feed item gets the password in plain form, although the file holds it sealed and the
  // screen shows "*". The user is the one saved above, not the "trader" from the fixture.
  EXPECT_EQ(item->Password, "s3cret-pw");
  ASSERT_EQ(item->Symbols.size(), 1u);
  EXPECT_EQ(item->Symbols[0]->FeedSymbol, "EURUSD");
  screen.StartClick();
  EXPECT_TRUE(screen.Advising());
  // The same click toggles: the first starts advising, the second stops it. ConnectClick works
  // likewise and disconnects below.
  screen.StartClick();
  EXPECT_FALSE(screen.Advising());
  screen.ConnectClick();
  EXPECT_FALSE(screen.Connected());

  // A feed without an adapter reports error 101 of the feed item and stays off.
  WriteFile(Feeds("F2/GUI.ini"), "[DEFAULT]\nCT=9\n");
  ASSERT_TRUE(screen.Show(1));
  // This GUI.ini defines no columns, so there is no grid, yet Show succeeds.
  EXPECT_FALSE(screen.HasGrid());
  screen.ConnectClick();
  EXPECT_FALSE(screen.Connected());
  // The insert is the connection type from CT, for which the fixture registers no adapter.
  EXPECT_EQ(Last(), Error("TFeedItem", 101, "9"));

  // An editor registered for the code opens from the screen.
  EXPECT_FALSE(screen.HasEditor());
  int opened = 0;
  // Registered under the code of the feed on show, so the screen finds the editor without another
  // Show.
  path->Registry().RegisterEditor("F2", [&opened] { ++opened; });
  ASSERT_TRUE(screen.HasEditor());
  screen.OpenEditor();
  EXPECT_EQ(opened, 1);
}

// F1 has columns here but no symbols.ini. Show still succeeds, reports the missing path in an
// error box and leaves the grid without rows.
TEST_F(SetupDialogTest, FeedWithGridButNoSymbolsFileSaysSo) {
  TFeedScreenModel screen(C(), path->Registry(), false);
  screen.Load();
  ASSERT_TRUE(screen.Show(0));
  EXPECT_EQ(Last(), Error("GLOBAL", 3, Feeds("F1/symbols.ini")));
  EXPECT_TRUE(screen.Rows().empty());
}

}  // namespace
}  // namespace qavix
