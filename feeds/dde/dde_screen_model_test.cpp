// Tests of the DDE screen's connection editor: saving twice updates instead of doubling rows,
// deleting an item or a whole connection, and the registration that follows every change.
#include "feeds/dde/dde_screen_model.h"
#include "feeds/dde/dde_test_fixture.h"

namespace qavix {
namespace {

TEST_F(DdeFeedTest, ConnectionEditorSavesUpdatesAndDeletes) {
  TDDEServer ours(registry, server, db->Sql());
  TDDEScreenModel model(db->Sql(), ours);
  std::string error;
  bool added = false;
  TDDEItemRow item{service, "ignored", "Close", 9, 0, 0};
  ASSERT_TRUE(model.Save("Chart", "\"my chart\"", true, {"EURUSD", "GBPUSD"}, item, &added, &error))
      << error;
  EXPECT_TRUE(added);
  EXPECT_TRUE(server.isRegistered(service));
  item.ValueIx = 10;
  ASSERT_TRUE(model.Save("Chart", "\"my chart\"", true, {"EURUSD", "GBPUSD"}, item, &added, &error));
  EXPECT_FALSE(added);

  TDDEConnectionView view;
  ASSERT_TRUE(model.Load("Chart", view));
  EXPECT_EQ(view.Description, "my chart");
  EXPECT_TRUE(view.InstrumentTopic);
  EXPECT_EQ(view.Tables, (std::vector<std::string>{"EURUSD", "GBPUSD"}));
  ASSERT_EQ(view.Items.size(), 2u);  // one per table, updated rather than doubled
  EXPECT_EQ(view.Items[0].Topic, "EURUSD");
  EXPECT_EQ(view.Items[1].ValueIx, 10);

  // A connection without one topic per table keeps the topic it was given.
  ASSERT_TRUE(model.Save("Sheet", "", false, {"EURUSD"}, {service, "Prices", "Last", 9, 0, 0},
                         &added, &error));
  ASSERT_TRUE(model.Load("Sheet", view));
  ASSERT_EQ(view.Items.size(), 1u);
  EXPECT_EQ(view.Items[0].Topic, "Prices");
  EXPECT_EQ(model.Connections(), (std::vector<std::string>{"Chart", "Sheet"}));

  ASSERT_TRUE(model.DeleteItem("Chart", {service, "GBPUSD", "Close"}, &error));
  ASSERT_TRUE(model.Load("Chart", view));
  EXPECT_EQ(view.Items.size(), 1u);
  ASSERT_TRUE(model.DeleteConnection("Chart", &error));
  ASSERT_TRUE(model.DeleteConnection("Sheet", &error));
  EXPECT_FALSE(model.Load("Chart", view));
  EXPECT_TRUE(model.Connections().empty());
  EXPECT_FALSE(server.isRegistered(service));  // nothing configured any more

  EXPECT_EQ(TDDEScreenModel::ValueNames(0)[6], "Eröffnung");
  EXPECT_EQ(TDDEScreenModel::ValueNames(1)[21], "Bid data set");
  EXPECT_TRUE(TDDEScreenModel::ShowsDateFormat(17));
  EXPECT_FALSE(TDDEScreenModel::ShowsDateFormat(5));
}

}  // namespace
}  // namespace qavix
