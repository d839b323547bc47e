// The program started without a window on a test's home: settings seeded from the shipped data,
// texts loaded, services up; and the home's quote database opened beside it.
#pragma once

#include <filesystem>
#include <memory>

#include "app/global.h"
#include "app/ui_services.h"
#include "quotes/db/quote_database.h"

namespace qavix::testing_program {

std::unique_ptr<TGlobal> StartHeadless(
    const std::filesystem::path& home, IUiServices& ui, platform::EventLoop* loop,
    platform::TLocaleSettings locale = platform::TLocaleSettings::englishLike());

// db.db59 of the started program's home, with `tables` created; a test failure naming the cause
// (and nullptr) when it cannot be opened.
std::unique_ptr<TQuoteDatabase> OpenHomeDatabase(const std::filesystem::path& home,
                                                 const TGlobal& global,
                                                 std::initializer_list<const char*> tables = {});

}  // namespace qavix::testing_program
