// The automation server of Qavix: the classes QVXCom (TQVXCom, interface IQVXCom with the events
// IQVXComEvents) and Photon2QVX (TPhoton2QVX, IPh2QVX, whose members do nothing), and
// TQVXComServer, which makes their objects, keeps the list of live QVXCom objects for the
// real-time and ask/bid broadcasts of the outputs, and offers both classes to other processes.
//
// Every answer of a QVXCom object travels as events to the sinks it captured at its last
// ConnectQVX or DisconnectQVX; a request method returns only S_OK or a failure. Record events
// carry a byte array with the packed record (qvx_records.h).
//
// IQVXCom members (DISPID): GetSymbID (1), GetSymbProperties (2), GetUTCDiff (3), AdviseRT (4),
// GetHistByLast (5), ConnectQVX (6), GetHistByPeriod (7), GetSimQuotes (8),
// SetSymbProperties (9), DisconnectQVX (10).
// IQVXComEvents (DISPID): OnSymbID 1, OnSymbProperties 2, OnUTCDiff 3, OnRTChange 4,
// OnHistStart 5, OnHistQuote 6, OnHistEnd 7, OnError 8, OnRTChangeAsStr 9, OnHistQuoteAsStr 10,
// OnConnect 11, OnDisconnect 12, OnSymbPropertiesAsStr 13, OnAskChange 14, OnAskChangeAsStr 15,
// OnBidChange 16, OnBidChangeAsStr 17.
//
// Everything runs on the loop thread of the feed registry's host.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "feeds/output/output.h"
#include "platform/com/connection_point.h"
#include "platform/com/registry.h"
#include "platform/com/remote.h"

namespace qavix {

class TFeedRegistry;
class TQuoteDatabase;

using platform::com::Guid;
using platform::com::guid;

inline constexpr Guid kLIBID_QVX = guid("{115AB981-CC86-46CE-AA12-DFFA362C6625}");
inline constexpr Guid kCLSID_QVXCom = guid("{923BF33B-42C8-4FC0-B1C7-77FE9E80F238}");
inline constexpr Guid kCLSID_Photon2QVX = guid("{A444505C-231A-4E2B-A382-2F2B8EB4CC2B}");

struct IQVXCom : platform::com::IDispatch {
  static constexpr Guid kIid = guid("{E4745CB1-E9D6-4191-A98B-609ADBC880F6}");
  using Base = platform::com::IDispatch;
};
inline constexpr Guid kIID_IQVXComEvents = guid("{1DC68A96-49DD-454E-9E0C-A2DE31EA3549}");

struct IPh2QVX : platform::com::IDispatch {
  static constexpr Guid kIid = guid("{2C501B24-1340-494E-809C-B6B6F6C91C6B}");
  using Base = platform::com::IDispatch;
};
inline constexpr Guid kIID_IPh2QVXEvents = guid("{58B7B83B-85DB-4816-93AB-E4386BE6DCFE}");

// Event DISPIDs of IQVXComEvents.
enum QVXEvent : platform::com::DispId {
  kOnSymbID = 1,
  kOnSymbProperties = 2,
  kOnUTCDiff = 3,
  kOnRTChange = 4,
  kOnHistStart = 5,
  kOnHistQuote = 6,
  kOnHistEnd = 7,
  kOnRTChangeAsStr = 9,
  kOnConnect = 11,
  kOnSymbPropertiesAsStr = 13,
  kOnAskChange = 14,
  kOnAskChangeAsStr = 15,
  kOnBidChange = 16,
  kOnBidChangeAsStr = 17,
};

// What the server needs from the program besides the tables.
struct TQVXComHooks {
  // The time service's clock correction in seconds (-999999999 when no time server answered).
  std::function<int()> ClockDifference;
  // A COM client connected ("<brand> [COM]" added) or disconnected (removed): the Output screen.
  std::function<void(const std::string& entry, bool added)> ClientListChanged;
};

class TQVXCom;
struct TQVXComState;

class TQVXComServer {
 public:
  // The tables are the registry's (SymbID = position); history comes from `db`.
  TQVXComServer(TFeedRegistry& registry, TQuoteDatabase& db, TQVXComHooks hooks = {});
  ~TQVXComServer();
  TQVXComServer(const TQVXComServer&) = delete;
  TQVXComServer& operator=(const TQVXComServer&) = delete;

  // The output targets of the real-time broadcast and of the ask/bid broadcast.
  TOutputTarget& RTTarget();
  TOutputTarget& AskBidTarget();
  // `targets` with the two COM entries set to this server.
  TOutputTargets WithTargets(TOutputTargets targets);

  // Offers both classes to this process and to others (endpoints in the run folder). A program
  // started for automation passes `quit`: it runs when the last client object is released (or
  // when no client made one within a grace period). False with *error when another server
  // already serves them.
  bool Serve(std::function<void()> quit, std::string* error);
  platform::com::ComServer* Com() { return com_.get(); }

  // Makes a new object in this process (what the class factories do).
  platform::com::ComPtr<IQVXCom> CreateQVXCom();
  std::size_t LiveObjects() const;

  // The registry entries of both classes with `program` as their server.
  static std::vector<platform::com::ClassEntry> ClassEntries(const std::string& program);

 private:
  std::shared_ptr<TQVXComState> state_;
  std::unique_ptr<TOutputTarget> rt_, askBid_;
  std::unique_ptr<platform::com::ComServer> com_;
};

}  // namespace qavix
