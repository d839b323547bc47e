// The window never drops its SQLite locks on db.db59: every screen and dialog that lists or
// picks files is opened on the home while the program runs, then /proc/locks must still show
// the program's locks on the database files, and a second process's sqlite3 shell must see the
// rows committed last and leave the live write-ahead log in place. (POSIX locks belong to the
// process: any descriptor of a locked file that is opened and closed outside SQLite, say by a
// file dialog sniffing the file's type, drops them, and the next shell then takes itself for
// the last user and deletes the log.)
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <cstdio>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>

#include "app/ui/frm_core.h"
#include "program/window/window_run.h"
#include "outputs/ui/frm_output.h"
#include "platform/sql/database.h"
#include "quotes/ui/db_screens.h"
#include "platform/testing/support/temp_dir.h"

using namespace std::chrono_literals;

namespace qavix {
namespace {

// The inodes this process holds POSIX locks on ("1: POSIX  ADVISORY  READ 4711 08:01:1234 ...").
std::set<ino_t> LockedInodes() {
  std::set<ino_t> inodes;
  std::ifstream in("/proc/locks");
  const std::string pid = std::to_string(::getpid());
  for (std::string line; std::getline(in, line);) {
    std::istringstream fields(line);
    std::string number, kind, mode, access, owner, device;
    fields >> number >> kind;
    if (kind == "->") fields >> kind;  // a waiting lock
    fields >> mode >> access >> owner >> device;
    if (kind != "POSIX" || owner != pid) continue;
    inodes.insert(static_cast<ino_t>(std::stoull(device.substr(device.rfind(':') + 1))));
  }
  return inodes;
}

ino_t InodeOf(const std::string& file) {
  struct stat st {};
  return ::stat(file.c_str(), &st) == 0 ? st.st_ino : 0;
}

// Runs `open` (which shows a modal file dialog), moves the dialog to `folder`, waits until its
// listing has taken in the database files (type known: the icon provider has seen them), then
// closes it. False when the listing did not finish in time.
bool ListInDialog(const std::function<void()>& open, const QString& folder,
                  const std::vector<std::string>& files) {
  bool listed = false;
  QTimer poll;
  int rounds = 0;
  poll.setInterval(10);
  QObject::connect(&poll, &QTimer::timeout, [&] {
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    if (!dialog) return;
    if (rounds++ == 0) {  // as a user who browses to the home and shows every file
      dialog->setDirectory(folder);
      dialog->setNameFilter("*");
    }
    auto* model = dialog->findChild<QFileSystemModel*>();
    bool all = model != nullptr;
    for (const std::string& f : files)
      all = all && !model->type(model->index(QString::fromStdString(f))).isEmpty();
    if (all || rounds > 1000) {
      listed = all;
      dialog->reject();
    }
  });
  poll.start();
  open();
  return listed;
}

// The sqlite3 shell of a second process: what it prints for `sql` on `db`.
std::string Shell(const std::string& db, const std::string& sql) {
  const std::string cmd = "sqlite3 -batch '" + db + "' \"" + sql + "\" 2>&1";
  std::string out;
  if (FILE* p = ::popen(cmd.c_str(), "r")) {
    char buf[256];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    ::pclose(p);
  }
  return out;
}

TEST(WindowLocks, FileDialogsOnTheHomeLeaveTheDatabaseLocksInPlace) {
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  testing_support::TempDir home("window_locks");
  TStartupOptions options;
  options.home = home.path().string();
  options.shareDir = QAVIX_SOURCE_DIR "/share/qavix";
  options.locale = platform::TLocaleSettings{};
  char name[] = "qavix";
  char* argv[] = {name, nullptr};
  const std::string db = home / "db.db59", wal = db + "-wal", shm = db + "-shm";
  const QString homeFolder = QString::fromStdString(home.path().string());
  const int status = RunWithWindow(1, argv, options, "", "", [&](TGlobal& g, TFrmCore& core) {
    platform::sql::Database* sql = g.Commons().Database();
    EXPECT_NE(sql, nullptr);
    if (!sql) return 1;
    EXPECT_TRUE(sql->exec("CREATE TABLE LockProbe(n INTEGER); INSERT INTO LockProbe VALUES (1);"));
    const std::set<ino_t> before = LockedInodes();
    EXPECT_TRUE(before.count(InodeOf(db))) << "the program holds a lock on db.db59";
    const std::vector<std::string> files{db, wal, shm};

    // The main window's own picker.
    QLineEdit edit(homeFolder);
    EXPECT_TRUE(ListInDialog([&] { core.PickFolder(&edit, "hst"); }, homeFolder, files));
    // The import screen's file button.
    EXPECT_TRUE(core.ShowPage("FrmImport"));
    auto* import = dynamic_cast<TFrmImport*>(core.findChild<QWidget*>("FrmImport"));
    EXPECT_NE(import, nullptr);
    if (import) EXPECT_TRUE(ListInDialog([&] { import->FileClick(); }, homeFolder, files));
    // The MT4 screen's history folder button, on a folder set to the home.
    auto* mt4 = dynamic_cast<TFrmClient_MT4*>(core.findChild<QWidget*>("FrmClient_MT4"));
    EXPECT_NE(mt4, nullptr);
    if (mt4) {
      mt4->SetHistoryFolder(home.path().string());
      auto* pick = mt4->findChild<QPushButton*>("PickFolderButton");
      EXPECT_NE(pick, nullptr);
      // A folder picker: it lists the home's folders (waited for: init) and never its files.
      if (pick) EXPECT_TRUE(ListInDialog([&] { pick->click(); }, homeFolder, {home / "init"}));
    }

    const std::set<ino_t> after = LockedInodes();
    for (const std::string& f : files)
      EXPECT_EQ(after.count(InodeOf(f)), before.count(InodeOf(f))) << f << " lost its lock";
    // A second process reads the newest rows and leaves the live log alone; rows written after
    // it went away still reach the next reader.
    EXPECT_TRUE(sql->exec("INSERT INTO LockProbe VALUES (2);"));
    EXPECT_EQ(Shell(db, "SELECT group_concat(n) FROM LockProbe;"), "1,2\n");
    EXPECT_TRUE(std::filesystem::exists(wal));
    EXPECT_TRUE(sql->exec("INSERT INTO LockProbe VALUES (3);"));
    EXPECT_EQ(Shell(db, "SELECT group_concat(n) FROM LockProbe;"), "1,2,3\n");
    EXPECT_TRUE(std::filesystem::exists(wal));
    return 0;
  });
  EXPECT_EQ(status, 0);
}

}  // namespace
}  // namespace qavix
