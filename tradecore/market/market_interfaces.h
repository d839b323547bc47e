// The component interfaces of Dravel's market data: instruments and currencies, the quote record
// of each instrument (currency reference rates) and the dealing rates with their offers. Nodes
// are platform::xml::IXmlNode objects passed as IUnknown. Events reach the caller's IDispatch
// sink by dispatch id.
#pragma once

#include <cstdint>

#include "platform/com/dispatch.h"
#include "tradecore/market/model_props.h"

namespace dravel {

using platform::com::IDispatch;

// Class ids are part of the binary contract. Clients create the objects by them, so an id stays
// with its class once it is in use.
inline constexpr Guid CLSID_InstrumentModel = guid("{AB39A2E0-940C-429D-B50E-1EB1482E492F}");
inline constexpr Guid CLSID_InstrumentContainer = guid("{AB8AEBAF-9643-4534-BECC-DE3D2E22D56F}");
inline constexpr Guid CLSID_Currency = guid("{BEA2EB7B-86E7-4E0B-B17F-76AA5FDA3854}");
inline constexpr Guid CLSID_CurrencyList = guid("{4FC0A728-5600-49D6-A26C-1D95941B1B15}");
inline constexpr Guid CLSID_CurrencyReferenceRatesModel =
    guid("{964BD723-E4BB-4030-A2A4-7C11E19F89DA}");
inline constexpr Guid CLSID_CurrencyReferenceRatesContainer =
    guid("{0F82C19C-D241-4CC6-BF0F-B301D1A72256}");
// The event interface has an id but no struct: the sink is held as a plain IDispatch and called by
// the dispatch ids below, so those numbers are as fixed as the id itself.
inline constexpr Guid IID_ICurrencyReferenceRatesContainerEvents =
    guid("{6BC300AF-1BF5-495A-86B4-69067278E41E}");
inline constexpr Guid CLSID_DealingRatesModel = guid("{DB6B2B7B-DA7B-4388-8E0C-EDCE7284DEA4}");
inline constexpr Guid CLSID_OfferModel = guid("{FF6268E4-C909-43F4-A402-32C4C18B93BF}");
inline constexpr Guid CLSID_DealingRatesContainer = guid("{33D03675-AE93-4C81-B76C-8E5647458EBE}");

// Dispatch ids of ICurrencyReferenceRatesContainerEvents (OnInstrumentUpdate's text by reference).
enum : std::int32_t { kOnInstrumentUpdate = 1, kOnInstrumentsUpdated = 2 };

// One list of X(type, name) entries feeds the accessors declared below, the TFields struct and the
// accessor bodies of TInstrumentModel, which keeps the three in step when a field is added. Rate
// is left out of the list because its put checks the text and sets AfterPoint as well, so it has
// accessors written by hand.
#define DRAVEL_INSTRUMENT_FIELDS(X)                                                   \
  X(I32, Id)                                                                          \
  X(Text, Name)                                                                       \
  X(I32, AfterPoint)                                                                  \
  X(I32, BeforePoint) X(Text, scyr1) X(Text, scyr2) X(Text, SRate) X(Text, SBuy_rate) \
      X(Text, SSell_rate) X(I32, SortOrder) X(F64, BoundRateUp) X(F64, BoundRateDown)

struct IInstrumentModel : IUnknown {
  // QueryInterface finds the interface by this id and clients call through its vtable. A change to
  // the order or signature of the methods therefore breaks compiled clients unless the interface
  // gets a new id.
  static constexpr Guid kIid = guid("{CF7C44A5-8BED-4584-B8DD-0DAF17F30180}");
  using Base = IUnknown;
  // The accepted point size text; a put of any text but the twelve point sizes changes nothing.
  virtual HRESULT get_Rate(ComString* value) = 0;
  // AfterPoint follows the accepted text: "0.01" gives 2. With "0.0005", which is not one of the
  // twelve, a new model keeps an empty Rate and AfterPoint 0.
  virtual HRESULT put_Rate(const ComString& value) = 0;
  // The two currencies can be read but have no put. The texts scyr1 and scyr2 are separate entries
  // of the field list.
  virtual HRESULT get_Currency1(ComString* value) = 0;
  virtual HRESULT get_Currency2(ComString* value) = 0;
  virtual HRESULT OpenFromXML(IUnknown* node) = 0;
  virtual HRESULT LoadFromPair(IUnknown* rootNode) = 0;
  // The verdict comes back in *res, while the HRESULT reports on the call. A caller has to look at
  // both, since a rate out of bounds is an answer and not a failed call.
  virtual HRESULT CheckRateForBound(double rate, bool* res) = 0;
  DRAVEL_FIELDS_DECLARE(DRAVEL_INSTRUMENT_FIELDS)

 protected:
  // Protected and not virtual: an interface pointer cannot be deleted, so the object's life ends
  // through Release. The other interfaces here follow the same pattern.
  ~IInstrumentModel() = default;
};

struct IInstrumentContainer : IUnknown {
  static constexpr Guid kIid = guid("{21785DD3-E15E-4B0D-9291-14CD36808E5C}");
  using Base = IUnknown;
  virtual HRESULT get_InstrumentCount(std::int32_t* value) = 0;
  virtual HRESULT get_Instruments(std::int32_t index, ComPtr<IInstrumentModel>* value) = 0;
  virtual HRESULT GetInstrumentById(std::int32_t id, ComPtr<IInstrumentModel>* value) = 0;
  virtual HRESULT GetInstrumentByCur(const ComString& cur1, const ComString& cur2,
                                     ComPtr<IInstrumentModel>* value) = 0;
  // The name is the pair text with a slash, such as "EUR/USD". The container's own lookup trims
  // it, ignores case and gives -1 for a name it does not hold, so -1 has to be told from a real
  // id.
  virtual HRESULT GetIdByName(const ComString& name, std::int32_t* value) = 0;
  virtual HRESULT ClearAll() = 0;
  virtual HRESULT LoadFromPair(IUnknown* rootNode) = 0;
  // The flag tells of a partial load. LoadPairs sets it when it leaves a pair out and still loads
  // the others, so a container with Error set can hold usable instruments.
  virtual HRESULT get_Error(bool* value) = 0;
  virtual HRESULT put_Error(bool value) = 0;
  virtual HRESULT get_Ready(bool* value) = 0;
  virtual HRESULT put_Ready(bool value) = 0;

 protected:
  ~IInstrumentContainer() = default;
};

// AfterPoint is the number of decimals in an amount text of the currency: 2 for USD and 0 for JPY
// after a pairs load.
#define DRAVEL_CURRENCY_FIELDS(X) X(Text, Name) X(Text, Caption) X(I32, AfterPoint)

struct ICurrency : IUnknown {
  static constexpr Guid kIid = guid("{8D9944A0-9184-4F8D-9026-42BCEC84D3A0}");
  using Base = IUnknown;
  DRAVEL_FIELDS_DECLARE(DRAVEL_CURRENCY_FIELDS)

 protected:
  ~ICurrency() = default;
};

struct ICurrencyList : IUnknown {
  static constexpr Guid kIid = guid("{C13CEDFC-468B-4DF0-B6DE-8771D196CAE9}");
  using Base = IUnknown;
  virtual HRESULT get_Count(std::int32_t* value) = 0;
  virtual HRESULT get_Items(std::int32_t index, ComPtr<ICurrency>* value) = 0;
  virtual HRESULT ClearAll() = 0;
  // Adds the currencies of the instruments that are still missing and keeps those already listed,
  // so entries made with AddNew stay.
  virtual HRESULT RefreshList() = 0;
  // Names need not be unique. The lookup by name compares exactly, case included, and takes the
  // last entry, so a later currency of the same name hides an earlier one.
  virtual HRESULT AddNew(const ComString& name, ComPtr<ICurrency>* res) = 0;
  virtual HRESULT IsExists(const ComString& name, bool* res) = 0;
  virtual HRESULT GetCurrency(const ComString& name, ComPtr<ICurrency>* res) = 0;

 protected:
  ~ICurrencyList() = default;
};

// Several values stand here twice, as text and as a typed field: spoint_size and point_size,
// SInstrumentId and InstrumentId, sdatetime and datetime. Code that changes one form has to keep
// the other in step, because readers use both. The rate texts carry the decimals of the
// instrument, so 110.4 for USD/JPY is held as "110.40".
#define DRAVEL_REFERENCE_RATES_FIELDS(X)                                                          \
  X(Text, sccy1)                                                                                  \
  X(Text, sccy2)                                                                                  \
  X(Text, ssort_order)                                                                            \
  X(Text, slast_buy_rate) X(Text, slast_sell_rate) X(Text, sext_buy_rate) X(Text, sext_sell_rate) \
      X(Text, shigh_rate) X(Text, slow_rate) X(Text, sbuy_cnt) X(Text, ssell_cnt) X(Text, stime)  \
          X(Text, slot_size) X(Text, sccy_contract) X(Text, spoint_size) X(Text, sleft_intr)      \
              X(Text, sright_intr) X(Text, SBuy_rate) X(Text, SSell_rate) X(Text, sdatetime)      \
                  X(DT, datetime) X(Text, shigh_buy_rate) X(Text, shigh_sell_rate)                \
                      X(Text, slow_buy_rate) X(Text, slow_sell_rate) X(F64, amount)               \
                          X(F64, point_size) X(I32, lot_size) X(I32, sort_order)                  \
                              X(I32, InstrumentId) X(Text, SInstrumentId) X(Bool, ThrowsEvent)    \
                                  X(Bool, Subscribed)

// The quote record of one instrument.
struct ICurrencyReferenceRatesModel : IUnknown {
  static constexpr Guid kIid = guid("{36FB5C98-077E-4724-A6F3-145AA1FD7753}");
  using Base = IUnknown;
  DRAVEL_FIELDS_DECLARE(DRAVEL_REFERENCE_RATES_FIELDS)
  virtual HRESULT OpenFromXML(IUnknown* node) = 0;
  // A number that tells this object from every other of the process.
  virtual HRESULT get_self(std::int32_t* value) = 0;
  virtual HRESULT get_Currency1(ComString* value) = 0;
  virtual HRESULT get_Currency2(ComString* value) = 0;
  virtual HRESULT get_Id(ComString* value) = 0;
  virtual HRESULT get_Time(ComString* value) = 0;
  // Sell and buy rate of the pair's dealing rates model; E_FAIL when there is none.
  virtual HRESULT get_BID(double* value) = 0;
  // The names are seen from the market's side: BID is the model's sell rate and ASK its buy rate.
  // A pair loaded with buy 110.4 and sell 110.45 answers 110.4 here and 110.45 for BID.
  virtual HRESULT get_ASK(double* value) = 0;
  virtual HRESULT get_Max(double* value) = 0;
  virtual HRESULT get_Min(double* value) = 0;
  virtual HRESULT get_IntBuy(double* value) = 0;
  virtual HRESULT get_IntSell(double* value) = 0;

 protected:
  ~ICurrencyReferenceRatesModel() = default;
};

struct ICurrencyReferenceRatesContainer : IUnknown {
  static constexpr Guid kIid = guid("{A2527578-1C21-4BCD-B5A2-F481D5D83E21}");
  using Base = IUnknown;
  virtual HRESULT get_Error(bool* value) = 0;
  virtual HRESULT put_Error(bool value) = 0;
  virtual HRESULT get_CurrencyReferenceRatesCount(std::int32_t* value) = 0;
  virtual HRESULT get_CurrencyReferenceRatess(std::int32_t index,
                                              ComPtr<ICurrencyReferenceRatesModel>* value) = 0;
  virtual HRESULT ClearAll() = 0;
  virtual HRESULT RefreshList() = 0;
  virtual HRESULT GetCurrencyReferenceRatesByCCY(const ComString& ccy1, const ComString& ccy2,
                                                 ComPtr<ICurrencyReferenceRatesModel>* res) = 0;
  virtual HRESULT GetCurrencyReferenceRatesById(std::int32_t instrumentId,
                                                ComPtr<ICurrencyReferenceRatesModel>* res) = 0;
  // For callers that hold the instrument id as text, the form of SInstrumentId, so they need not
  // convert it first.
  virtual HRESULT GetCurrencyReferenceRatesByStr(const ComString& instrumentId,
                                                 ComPtr<ICurrencyReferenceRatesModel>* res) = 0;
  virtual HRESULT OpenFromXML(IUnknown* node) = 0;
  virtual HRESULT AfterRefresh() = 0;
  virtual HRESULT get_self(std::int32_t* value) = 0;
  // There is room for one sink, so a caller that wants to restore an earlier one has to read it
  // here before putting its own.
  virtual HRESULT get_Events(ComPtr<IDispatch>* value) = 0;
  // The one sink of ICurrencyReferenceRatesContainerEvents (null to disconnect).
  virtual HRESULT put_Events(IDispatch* sink) = 0;

 protected:
  ~ICurrencyReferenceRatesContainer() = default;
};

// strate_by and strate_sell are the texts of buy and sell. They can disagree after a broken rate:
// a pair loaded with buy_rate "abc" keeps that text while buy stays 0, so calculations have to use
// the numbers. buyDir is 1 after a rise and -1 after a fall, and an equal rate leaves it as it
// was.
#define DRAVEL_DEALING_RATES_FIELDS(X)                                                             \
  X(Text, soffer_id)                                                                               \
  X(Text, sccy1)                                                                                   \
  X(Text, sccy2)                                                                                   \
  X(Text, ssb) X(Text, SRate) X(Text, strate_by) X(Text, strate_sell) X(Text, stime) X(Text, sneg) \
      X(Text, sfeed_id) X(Text, sfeed_change) X(Text, sccy_contract) X(Text, sdatetime)            \
          X(Text, spoint_size) X(F64, point_size) X(Text, SInstrumentId) X(F64, sell) X(F64, buy)  \
              X(I32, MarketDirection) X(I32, sellDir) X(I32, buyDir) X(I32, sort_order)            \
                  X(DT, datetime)

// The tradable buy and sell rate of one currency pair.
struct IDealingRatesModel : IUnknown {
  static constexpr Guid kIid = guid("{85377437-E7FF-441B-A069-F08D6BCAC9E7}");
  using Base = IUnknown;
  DRAVEL_FIELDS_DECLARE(DRAVEL_DEALING_RATES_FIELDS)
  virtual HRESULT AfterUpdate() = 0;
  virtual HRESULT OpenFromPairXML(IUnknown* node) = 0;
  virtual HRESULT OpenFromXML(IUnknown* node) = 0;

 protected:
  ~IDealingRatesModel() = default;
};

// ssb tells the side and Rate is the number read from the rate text. InstrumentId is -1 when the
// currency texts match no instrument, which can happen even where the offer was joined to a pair,
// because that match is looser and trims the texts.
#define DRAVEL_OFFER_FIELDS(X)                                                                     \
  X(Text, soffer_id)                                                                               \
  X(Text, sccy1)                                                                                   \
  X(Text, sccy2)                                                                                   \
  X(Text, ssb) X(Text, SRate) X(Text, stime) X(Text, sneg) X(Text, sfeed_id) X(Text, sfeed_change) \
      X(F64, Rate) X(I32, offer_id) X(I32, InstrumentId) X(Text, sselrate) X(Text, sbuyrate)       \
          X(Text, spoint_size) X(F64, point_size) X(I32, sort_order)

// One side ("B" buy, "S" sell) of a pair.
struct IOfferModel : IUnknown {
  static constexpr Guid kIid = guid("{41E06030-B8E6-4066-8FAE-848675D041D8}");
  using Base = IUnknown;
  DRAVEL_FIELDS_DECLARE(DRAVEL_OFFER_FIELDS)
  // The dealing rates model of the offer's pair (may be empty).
  virtual HRESULT get_DRM(ComPtr<IDealingRatesModel>* value) = 0;
  // This link is how a rate change of an offer reaches its pair. The two offers of a pair share
  // one model, each moving its own side of it.
  virtual HRESULT put_DRM(IDealingRatesModel* value) = 0;
  // A pair element holds both buy_rate and sell_rate, so the caller has to name the side. An offer
  // element has its own sb attribute, which is why OpenFromXML below needs no such argument.
  virtual HRESULT OpenFromPairXML(IUnknown* node, const ComString& nssb) = 0;
  virtual HRESULT OpenFromXML(IUnknown* node) = 0;
  // A new rate from the message stream; also moves the pair's model and its direction.
  virtual HRESULT SetRate(const ComString& newRate, const ComString& newTime, Date newDT) = 0;

 protected:
  ~IOfferModel() = default;
};

// Holds two linked lists: one dealing rates model per pair, and the offers that point to those
// models.
struct IDealingRatesContainer : IUnknown {
  static constexpr Guid kIid = guid("{C6A9986E-AB3D-480E-9385-076AC99CA427}");
  using Base = IUnknown;
  virtual HRESULT get_Error(bool* value) = 0;
  virtual HRESULT put_Error(bool value) = 0;
  virtual HRESULT get_DealingRatesCount(std::int32_t* value) = 0;
  virtual HRESULT get_DealingRatess(std::int32_t index, ComPtr<IDealingRatesModel>* value) = 0;
  virtual HRESULT ClearAll() = 0;
  virtual HRESULT GetDealingRatesModelByCCY(const ComString& ccy1, const ComString& ccy2,
                                            ComPtr<IDealingRatesModel>* value) = 0;
  virtual HRESULT RefreshList() = 0;
  virtual HRESULT OpenFromPairXML(IUnknown* node) = 0;
  // Reads an "offers" element. The server's side is turned round on the way in: an offer sent as
  // "B" is stored as "S" and sets the pair's sell rate. Offers whose currencies differ only in
  // case or outer spaces share one model.
  virtual HRESULT OpenFromXML(IUnknown* node) = 0;
  virtual HRESULT ParseOfferFromPair(IUnknown* node) = 0;
  virtual HRESULT ParseOffer(IUnknown* node) = 0;
  virtual HRESULT GetOfferById(std::int32_t id, ComPtr<IOfferModel>* value) = 0;
  // The library's lookup also accepts the currencies in swapped order without changing the side:
  // JPY, USD, "B" finds the "B" offer of USD/JPY. A caller that needs to know the direction has to
  // compare the currencies of the result.
  virtual HRESULT GetOffer(const ComString& sccy1, const ComString& sccy2, const ComString& ssb,
                           ComPtr<IOfferModel>* value) = 0;
  virtual HRESULT AfterRefresh() = 0;
  virtual HRESULT GetDRMByInstrId(const ComString& instr, ComPtr<IDealingRatesModel>* value) = 0;
  // crossRate1 is the buy and crossRate2 the sell rate from profCur to acctCur. With EUR/USD at
  // 1.2052 and 1.2050, EUR to USD gives these two numbers and USD to EUR gives 1 / 1.2052 and 1 /
  // 1.2050. Both are set to 0 when no pair joins the currencies, so test for 0 before dividing.
  virtual HRESULT GetCrossRecalcRates(const ComString& profCur, const ComString& acctCur,
                                      double* crossRate1, double* crossRate2) = 0;
  // The sign of pl picks the side. With USD/JPY at buy 110.00 and sell 109.90, JPY to USD gives 1
  // / 110.00 for a profit and 1 / 109.90 for a loss; accPlConversion 1 makes the loss use 1 /
  // 110.00 too. Without a direct pair the route goes through the DEFAULT_CURRENCY setting. Equal
  // currencies give 1, and 0 means no route was found.
  virtual HRESULT GetRateConvertionRatio(const ComString& fromSymbol, const ComString& toSymbol,
                                         double pl, std::int32_t accPlConversion,
                                         double* value) = 0;
  // Goes further than the method above: where that one finds no route, this one tries the
  // currencies of the list as the middle step. It gives 0 when none of them joins the two.
  virtual HRESULT GetRateConvertionRatioWithCross(const ComString& fromSymbol,
                                                  const ComString& toSymbol, double pl,
                                                  std::int32_t accPlConversion, double* value) = 0;
  // The offers (two per pair after a pairs load), for readers and tests.
  virtual HRESULT get_OfferCount(std::int32_t* value) = 0;
  virtual HRESULT get_Offers(std::int32_t index, ComPtr<IOfferModel>* value) = 0;

 protected:
  ~IDealingRatesContainer() = default;
};

}  // namespace dravel
