/* Halvex: 31 plain C exports that reach the trading platform's client object.
 *
 * Texts are zero-terminated UTF-8 strings; a null text argument reaches the client as a null
 * text. Every export but the two setters and TearDown creates the client object on its first use
 * (class {9F5B9722-E3DE-3B14-A974-977E021C215C} through the component registry). When that fails,
 * one line "Error: <reason>" goes to standard error, once per load of the library, and from then
 * on every export returns its failure value at once, without a new attempt, until TearDown:
 *   integer exports -1 (Filled and MarketPosition 0), number exports 0.0, text exports "".
 * TearDown releases the client; the next call creates a new one.
 *
 * Result texts: by default a pointer into one shared buffer of the library, valid until the next
 * export that returns a text. After SetAllocReturnString(nonzero) every result text is a
 * new block from malloc() that the caller owns and releases with free(); a result is null only
 * when that allocation failed. A result holds at most L - 1 bytes, L being the length set with
 * SetMaxReturnStringLength (65536 when it is 65536 or more, or negative); longer texts are cut.
 * A length of 0 gives an empty text.
 *
 * One thread: the library keeps its state in plain variables; a host calls it from one thread.
 * No export throws. */
#ifndef QAVIX_BRIDGE_HALVEX_H
#define QAVIX_BRIDGE_HALVEX_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

int32_t Ask(const char* instrument, double price, int32_t size);
int32_t AskPlayback(const char* instrument, double price, int32_t size, const char* stamp);
double AvgEntryPrice(const char* a, const char* b);
double AvgFillPrice(const char* a);
int32_t Bid(const char* instrument, double price, int32_t size);
int32_t BidPlayback(const char* instrument, double price, int32_t size, const char* stamp);
double BuyingPower(const char* a);
double CashValue(const char* a);
int32_t Command(const char* a, const char* b, const char* c, const char* d, int32_t e,
                const char* f, double g, double h, const char* i, const char* j, const char* k,
                const char* l, const char* m);
int32_t ConfirmOrders(int32_t a);
int32_t Connected(int32_t a);
int32_t Filled(const char* a);
int32_t Last(const char* instrument, double price, int32_t size);
int32_t LastPlayback(const char* instrument, double price, int32_t size, const char* stamp);
double MarketData(const char* instrument, int32_t a);
int32_t MarketPosition(const char* a, const char* b);
char* NewOrderId(void);
char* Orders(const char* a);
char* OrderStatus(const char* a);
char* QueryInstrument(void);
double RealizedPnL(const char* a);
int32_t SetUp(const char* a, int32_t b);
char* StopOrders(const char* a);
int32_t SubscribeMarketData(const char* a);
char* Strategies(const char* a);
int32_t StrategyPosition(const char* a);
char* TargetOrders(const char* a);
int32_t TearDown(void);
int32_t UnsubscribeMarketData(const char* a);
/* 1 for a nonzero flag, else 0. */
int32_t SetAllocReturnString(int32_t flag);
/* Returns `length` unchanged. */
int32_t SetMaxReturnStringLength(int32_t length);

#ifdef __cplusplus
}
#endif

#endif
