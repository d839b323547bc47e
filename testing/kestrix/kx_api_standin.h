// A trading API object for tests of its hosts: Login answers a settable result code,
// GetInstrumentByID and Instruments read a map of instruments, and events go to the one sink
// connected to its connection point (fire them with `point->fire`). The state is the test's.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "adapters/kestrix/kestrix_members.h"
#include "platform/com/connection_point.h"

namespace testing_kestrix {

using namespace platform::com;
namespace kx = qavix::kx;

struct TInstrumentState {
  std::string id;
  double bid = 0, ask = 0, time = 0;
  bool subscribed = false;
  // What GetHistory answers for the bid and the ask (empty: a history without candles).
  std::string bidHistory, askHistory;
};

// One instrument as IInstrument shows it (reads its state at every call).
class TStandInInstrument final : public Object<IDispatch> {
 public:
  explicit TStandInInstrument(TInstrumentState* s) : s_(s) {}
  HRESULT GetIDsOfNames(const std::string&, DispId*) override { return DISP_E_UNKNOWNNAME; }
  HRESULT Invoke(DispId id, InvokeKind, Args a, Variant* r) override {
    switch (id) {
      case kx::kInstrumentID: *r = Variant(s_->id); return S_OK;
      case kx::kInstrumentBid: *r = Variant(s_->bid); return S_OK;
      case kx::kInstrumentAsk: *r = Variant(s_->ask); return S_OK;
      case kx::kInstrumentTime: *r = Variant(Date{s_->time}); return S_OK;
      case kx::kSetSubscribed: return a.size() == 1 ? a[0].toBool(&s_->subscribed) : DISP_E_BADPARAMCOUNT;
    }
    return DISP_E_MEMBERNOTFOUND;
  }

 private:
  TInstrumentState* s_;
};

struct TStandInState {
  std::map<std::string, TInstrumentState> instruments;
  std::int32_t loginResult = 0;  // what the next Login answers
  std::vector<std::string> logins;  // "user password server"
  int lookups = 0, commits = 0, alive = 0;
  std::vector<std::string> historyAsked;  // "<instrument> <interval> <ask> <count>"
  bool noConnectionPoint = false;
  bool loggedIn = false;
};

class TStandInInstruments final : public Object<IDispatch> {
 public:
  explicit TStandInInstruments(TStandInState* s) : s_(s) {}
  HRESULT GetIDsOfNames(const std::string&, DispId*) override { return DISP_E_UNKNOWNNAME; }
  HRESULT Invoke(DispId id, InvokeKind, Args a, Variant* r) override {
    if (id == kx::kCommitSubscription) {
      ++s_->commits;
      *r = Variant(std::int32_t(0));
      return S_OK;
    }
    if (id != kx::kItemByID || a.size() != 1) return DISP_E_MEMBERNOTFOUND;
    auto it = s_->instruments.find(a[0].get<ComString>()->str());
    if (it != s_->instruments.end()) *r = Variant(ComPtr<IUnknown>(make<TStandInInstrument>(&it->second)->unknown()));
    return S_OK;
  }

 private:
  TStandInState* s_;
};

// The automation object: Login answers loginResult, events go to the one connected sink.
class TStandInApi final : public Object<IDispatch, IConnectionPointContainer> {
 public:
  explicit TStandInApi(TStandInState* s) : s_(s) { ++s_->alive; }
  ~TStandInApi() override {
    --s_->alive;
    s_->loggedIn = false;  // the last reference logs out
  }
  ComPtr<ConnectionPoint> point = ConnectionPoint::create(kx::kIidIKX_APIEvents, 1);

  HRESULT FindConnectionPoint(const Guid& iid, IConnectionPoint** out) override {
    if (s_->noConnectionPoint || iid != kx::kIidIKX_APIEvents) return CONNECT_E_NOCONNECTION;
    *out = point.get();
    point->AddRef();
    return S_OK;
  }
  HRESULT GetIDsOfNames(const std::string&, DispId*) override { return DISP_E_UNKNOWNNAME; }
  HRESULT Invoke(DispId id, InvokeKind, Args a, Variant* r) override {
    switch (id) {
      case kx::kLogin: {
        std::int32_t server = -1;
        a[2].toInt32(&server);
        s_->logins.push_back(a[0].get<ComString>()->str() + " " + a[1].get<ComString>()->str() +
                             " " + std::to_string(server));
        s_->loggedIn = s_->loginResult == 0;
        *r = Variant(s_->loginResult);
        return S_OK;
      }
      case kx::kLoggedIn: *r = Variant(s_->loggedIn); return S_OK;
      case kx::kLoginInProgress: *r = Variant(false); return S_OK;
      case kx::kGetErrorMessage: {
        std::int32_t code = 0;
        a[0].toInt32(&code);
        *r = Variant(code == 12 ? "Wrong password (WRONG_PASSWORD)" : "Unknown error");
        return S_OK;
      }
      case kx::kInstruments:
        *r = Variant(ComPtr<IUnknown>(make<TStandInInstruments>(s_)->unknown()));
        return S_OK;
      case kx::kGetHistory: {
        std::int32_t interval = 0, count = 0;
        bool ask = false;
        a[1].toInt32(&interval);
        a[2].toBool(&ask);
        a[3].toInt32(&count);
        const std::string id = a[0].get<ComString>()->str();
        s_->historyAsked.push_back(id + " " + std::to_string(interval) + " " + (ask ? "ask" : "bid") + " " +
                                   std::to_string(count));
        auto it = s_->instruments.find(id);
        std::string text = it == s_->instruments.end() ? std::string("<error code=\"17\" message=\"Invalid instrument\" />")
                                                       : ask ? it->second.askHistory : it->second.bidHistory;
        *r = Variant(text.empty() ? std::string("<Candles instrument=\"0\" interval=\"1\">\r\n</Candles>") : text);
        return S_OK;
      }
      case kx::kGetInstrumentByID: {
        ++s_->lookups;
        auto it = s_->instruments.find(a[0].get<ComString>()->str());
        if (it == s_->instruments.end()) return S_OK;  // nothing
        *r = Variant(ComPtr<IUnknown>(make<TStandInInstrument>(&it->second)->unknown()));
        return S_OK;
      }
    }
    return DISP_E_MEMBERNOTFOUND;
  }

 private:
  TStandInState* s_;
};

// What a KX feed takes to make its object: a new stand-in over `state`, remembered in *last.
inline auto Creator(TStandInState* state, TStandInApi** last) {
  return [state, last](ComPtr<IDispatch>* out) {
    auto o = make<TStandInApi>(state);
    *last = o.get();
    *out = ComPtr<IDispatch>(static_cast<IDispatch*>(o.get()));
    return S_OK;
  };
}

}  // namespace testing_kestrix
