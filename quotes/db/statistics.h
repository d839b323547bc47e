// Yearly and 52-week highs and lows of a symbol table, kept in CommonTable (one row per symbol:
// Symbol, ActYear, YearlyHigh, YearlyLow, YearlyHighDate, YearlyLowDate, W52High, W52Low,
// W52HighDate, W52LowDate; prices as text in the locale's float format, dates as Unix seconds).
#pragma once

#include "quotes/records/quote_records.h"

namespace qavix {

class TQuoteDatabase;

// The statistics of a table as they stand at `now` (local time): the yearly values of the row
// written this year (ActYear is the year of its yearly values), and the 52-week values not older
// than one year. Values that are not found keep their created values (highs 0, lows 1000000,
// dates now).
TQuoteStatistics LoadStatistics(TQuoteDatabase& db, const std::string& symbol, TDateTime now);

// Folds a stored bar into the statistics and, when a value changed, saves them (the symbol's row
// is updated or inserted, with the year of its yearly values). A bar of a later year starts the
// yearly values afresh. True when something changed and was saved.
bool UpdateStatistics(TQuoteDatabase& db, TQuoteStatistics& stats, const TQuote& bar);

// Stores the bar (TQuoteDatabase::StoreBar) and then folds it into the statistics, as a table item
// does after every finished minute. True when the bar was stored.
bool StoreBarWithStatistics(TQuoteDatabase& db, const std::string& table, const TQuote& bar,
                            TQuoteStatistics& stats);

}  // namespace qavix
