/*
 * Starts a TGlobal on a test's home folder and opens that home's quote database as a separate
 * object. StartHeadless comes first, since OpenHomeDatabase takes the locale from the TGlobal.
 */
#include "testing/program/headless_program.h"

#include <gtest/gtest.h>

namespace qavix::testing_program {

std::unique_ptr<TGlobal> StartHeadless(const std::filesystem::path& home, IUiServices& ui,
                                       platform::EventLoop* loop,
                                       platform::TLocaleSettings locale) {
  TStartupOptions o;
  o.home = home.string();
  o.shareDir = QAVIX_SOURCE_DIR "/share/qavix";
  o.locale = std::move(locale);
  // Passed as plain pointers: the caller keeps ui and loop alive as long as the returned TGlobal.
  o.ui = &ui;
  o.loop = loop;
  auto global = std::make_unique<TGlobal>(std::move(o));
  TStartupReport report;
  global->Start(report);
  return global;
}

std::unique_ptr<TQuoteDatabase> OpenHomeDatabase(const std::filesystem::path& home,
                                                 const TGlobal& global,
                                                 std::initializer_list<const char*> tables) {
  std::string error;
  auto db = TQuoteDatabase::Open(home.string(), global.Locale(), &error);
  if (!db) {
    // ADD_FAILURE marks the test failed but lets it run on, so callers must check for null.
    ADD_FAILURE() << "cannot open the quote database: " << error;
    return nullptr;
  }
  for (const char* t : tables) db->CreateSymbolTable(t);
  return db;
}

}  // namespace qavix::testing_program
