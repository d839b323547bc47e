// TKX_API: the one object through which other programs trade. It belongs to the thread that
// created it (that thread's EventLoop must exist) and is called there; it owns Dravel's objects
// (TCoreContainers), chooses the server from servers.api.ini, runs the logon and logoff
// sequences, drives Dravel from two timer threads (every second, every minute) and raises its
// events from a 50 ms timer on its own thread, from the queue that Dravel's handlers fill.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "platform/com/connection_point.h"
#include "platform/loop/event_loop.h"
#include "tradeapi/api/core_containers.h"
#include "tradeapi/api/event_queue.h"
#include "tradeapi/api/kx_api_interfaces.h"
#include "tradeapi/api/timer_thread.h"
#include "tradeapi/api/session_history.h"
#include "tradeapi/collections/instruments.h"
#include "tradeapi/collections/server_messages.h"
#include "tradeapi/collections/settings_view.h"
#include "tradeapi/collections/trading_collections.h"
#include "tradeapi/collections/web_services.h"
#include "tradeapi/commands/command_pool.h"
#include "tradeapi/commands/order_checks.h"
#include "tradeapi/commands/session_commands.h"

namespace kestrix {

class TKX_API final : public platform::com::Object<IKX_API, platform::com::IConnectionPointContainer>,
                      public TCommandHost {
 public:
  // Fails (null, *error set) without a loop on the calling thread or without Dravel's classes.
  static ComPtr<TKX_API> Create(std::string* error);
  ~TKX_API() override;

  // IDispatch.
  HRESULT GetIDsOfNames(const std::string& name, platform::com::DispId* id) override;
  HRESULT Invoke(platform::com::DispId id, platform::com::InvokeKind kind, platform::com::Args args,
                 Variant* result) override;
  // IConnectionPointContainer: the single-sink point of IKX_APIEvents.
  HRESULT FindConnectionPoint(const Guid& iid, platform::com::IConnectionPoint** out) override;

  // The members, for C++ callers and tests.
  std::string GetServerList();
  ERRORS Login(const std::string& user, const std::string& password, std::int32_t server);
  ERRORS Logout();
  bool LoggedIn() const { return session_.loggedIn && !loginInProgress_; }
  bool LoginInProgress() const { return loginInProgress_; }
  ERRORS SetMsgRefresh(IUnknown* sink);
  ERRORS UnSetMsgRefresh();
  std::int32_t MarketStatusValue();
  std::int32_t GetSetting(std::int32_t setting);
  double ServerTimeAsDate() const;
  std::string ServerTimeText() const;  // "yyyy-mm-dd hh:nn:ss"
  // The open candles of every instrument and candle interval as one Candles document.
  std::string OpenCandlesDocument();
  void SetForceDisableSSL(bool value);
  std::int32_t SendChangePassword(const std::string& user, const std::string& oldPassword,
                                  const std::string& newPassword);
  HRESULT Finalize() override;

  // GetHistory for an instrument's collection index (the candle text or its error text).
  std::string InstrumentHistory(std::int32_t index, std::int32_t interval, bool ask, std::int32_t count);
  TSessionHistory& History() { return history_; }
  // The customize-feed command with the instruments whose Subscribed flag is set.
  std::int32_t CommitSubscription();

  // For tests and tools.
  TCommandPool& Pool() { return *pool_; }
  TCoreContainers& Containers() { return core_; }
  // Runs the 50 ms timer's work now.
  void DeliverEvents();
  std::size_t QueuedEvents() const { return queue_.Size(); }
  const std::vector<TserverDescriptor>& Servers() const { return servers_; }

  // TCommandHost.
  platform::EventLoop& Loop() override { return loop_; }
  TServerURLList& URLList() override { return urls_; }
  TserverDescriptor& Server() override { return server_; }
  TSession& Session() override { return session_; }
  dravel::IDataReceiverContainer* Receiver() override { return core_.receiver.get(); }
  dravel::ComPtr<dravel::IStringContainer> NewStringContainer() override {
    return core_.NewStringContainer();
  }
  void Log(std::int32_t sender, MessageLevel level, const std::string& text,
           const std::string& hash = "") override;
  void ActivityLog(const std::string& text) override;  // the process's activity log
  std::string LibraryFolder() override;
  void LoggedOn(const std::string& session) override;
  void MailboxActivated(const std::string& bmssi) override;
  ERRORS DataReceived(platform::xml::IXmlNode* all) override;
  void LogoutSending() override;
  void LoggedOut() override;
  void RefreshTradingData() override;
  void ForgetOrder(const std::string& id) override;
  void ForgetPosition(const std::string& id) override;

 private:
  explicit TKX_API(platform::EventLoop& loop);
  bool Initialize(std::string* error);
  void BuildDispatchTable();
  // SetErrorMessageLanguage, GetErrorMessage, ShowMessageWindow, HideMessageWindow.
  void AddTextAndWindowMembers();
  // Instruments, GetInstrumentCount, GetInstrumentByIndex, GetInstrumentByID, GetInstrumentByCurrency.
  void AddInstrumentMembers();
  // Accounts, Positions, Orders, ServerMessages and their Get...Count, Get...ByIndex, Get...ByID
  // members (those not there yet).
  void AddCollectionMembers();
  // WebServices (kx_api_web.cpp).
  void AddWebServicesMember();
  // The Send... members and the counts (kx_api_trading.cpp).
  void AddTradingMembers();
  enum TOrderPart { kOrderItself, kOrderStop, kOrderLimit };
  dravel::ComPtr<dravel::IAccountModel> ResolveAccount(const Variant& v);
  dravel::ComPtr<dravel::ICurrencyReferenceRatesModel> ResolveInstrument(const Variant& v);
  dravel::ComPtr<dravel::IOrderListModel> ResolveOrder(const Variant& v);
  dravel::ComPtr<dravel::IOpenPositionModel> ResolvePosition(const Variant& v);
  TMarketState MarketOf(dravel::ICurrencyReferenceRatesModel* instrument);
  double ContractAmount(dravel::IAccountModel* account,
                        dravel::ICurrencyReferenceRatesModel* instrument, double lots);
  std::int32_t Run(std::shared_ptr<TSCommand> command);
  std::int32_t SendCreateOrder(platform::com::Args a, bool withStopLimit);
  std::int32_t SendCreateHedge(platform::com::Args a);
  std::int32_t SendClosePosition(platform::com::Args a);
  std::int32_t SendOrderChange(platform::com::Args a, TOrderPart part, bool remove);
  std::int32_t SendPositionChange(platform::com::Args a, bool stop, bool remove);
  std::int32_t SendSetStopLimit(platform::com::Args a, bool onPosition, bool stop);
  // GetClosedPositions(DateFrom, DateTo, Account): the server's document, or an error element.
  std::string ClosedPositions(platform::com::Args a);
  // The web report's URL for an account (empty variant: all accounts).
  std::string ReportUrl(const Variant& account, ERRORS* result);
  void InstallHandlers();
  // The instrument's ask - bid now (0 when it has no rates).
  double SpreadOf(std::int32_t index);

  // Logs out with a reason (-1 a client's logout, else ConnectionLostReasons).
  ERRORS LogoutWithReason(std::int32_t reason);
  void ResetSession();
  void ConnectionLost(std::int32_t reason);
  void SettingChanged(const std::string& name, const std::string& value);
  void Queue(TEventItem item, bool always = false);
  void Raise(platform::com::DispId id, std::vector<Variant> args = {});
  void DrainEvents();
  // The collection's item events and the instrument's own are on.
  bool InstrumentEventsWanted(const std::string& id);
  bool HasSink() const { return sinkConnected_.load(); }

  platform::EventLoop& loop_;
  std::shared_ptr<TLoopGate> gate_;
  TCoreContainers core_;
  TServerURLList urls_;
  std::vector<TserverDescriptor> servers_;
  TserverDescriptor server_;
  TSession session_;
  std::unique_ptr<TCommandPool> pool_;
  std::unique_ptr<TCommandPool> historyPool_;  // get-history only: a fetch never queues behind trading
  ComPtr<platform::com::ConnectionPoint> events_;
  std::uint32_t ownCookie_ = 0;  // the sink connected through SetMsgRefresh
  std::atomic<bool> sinkConnected_{false};
  TThreadQueue queue_;
  platform::EventLoop::TimerId timer_ = 0;
  std::unique_ptr<TTimerThread> everySecond_, everyMinute_;
  std::atomic<bool> keepAliveWanted_{false};
  std::atomic<bool> loginInProgress_{false};
  std::atomic<std::int32_t> minutes_{0};
  std::atomic<bool> interfaceServer_{false};  // the minute thread's copy of the protocol kind
  std::uint32_t ticks_ = 0;  // of the 50 ms timer
  std::int64_t lastPersonalMsg_ = 0, lastBroadcastMsg_ = -1;
  double serverTimeShift_ = 0;  // local time minus server time, days
  bool finalized_ = false;
  platform::com::DispatchTable table_;
  platform::com::ComPtr<TInstruments> instruments_;  // made at the first use
  std::unique_ptr<IInstrumentsHost> instrumentsLink_;
  TSessionHistory history_;
  TTradingLinks links_;
  platform::com::ComPtr<TModelCollection> accounts_, positions_, orders_;  // made at the first use
  platform::com::ComPtr<TServerMessages> serverMessages_;
  platform::com::ComPtr<TSettingsView> settingsView_;  // made at the first use
  platform::com::ComPtr<TWebServices> webServices_;    // made at the first use
  std::string accessCode_;                              // read or made at the first use
  std::string versionText_, dataText_;  // of the last get-version and get-data commands
};

}  // namespace kestrix
