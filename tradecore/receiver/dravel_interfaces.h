// The component interfaces of the data receiver: the string container that carries a request
// body in and a reply out, and the data receiver container that runs the exchanges. Events reach
// the caller's IDispatch sink by dispatch id, on the receiver's worker thread.
#pragma once

#include <cstdint>

#include "platform/com/com_string.h"
#include "platform/com/dispatch.h"
#include "platform/com/unknown.h"

namespace dravel {

using platform::com::ComPtr;
using platform::com::ComString;
using platform::com::Guid;
using platform::com::guid;
using platform::com::HRESULT;
using platform::com::IDispatch;
using platform::com::IUnknown;

inline constexpr Guid CLSID_StringContainer = guid("{C0F4946A-DA26-4FA9-B28F-C27012BBDE65}");
inline constexpr Guid CLSID_DataReceiverContainer =
    guid("{F14720CF-92AF-4B64-B80E-02FBDD4782A9}");
inline constexpr Guid IID_IStringContainerEvents = guid("{892DFE90-648C-4E95-B452-E169B1965C54}");
inline constexpr Guid IID_IDataReceiverContainerEvents =
    guid("{8ED9707B-D7A0-466F-AA68-B0FFE03E9003}");

// Reasons of OnConnectionLost.
enum ConnectionLostReasons : std::int32_t {
  SMC_TIMEOUT = 0,
  SMC_401 = 1,
  SMC_NON_401 = 2,
  DRC_401 = 4,
  DRC_NON_401 = 5,
};

// Dispatch ids of the events.
enum : std::int32_t { kOnHttpError = 1, kOnAfterOpenXML = 2, kOnDataRecivedAsync = 3 };
enum : std::int32_t { kOnCookie = 1, kOnChangeReceiverCount = 2, kOnConnectionLost = 3 };

struct IStringContainer : IUnknown {
  static constexpr Guid kIid = guid("{AD306117-521A-46F2-BE76-AE24134D7B38}");
  using Base = IUnknown;
  virtual HRESULT get_Str(ComString* value) = 0;
  virtual HRESULT put_Str(const ComString& value) = 0;
  virtual HRESULT get_XMLNode(ComPtr<IUnknown>* value) = 0;
  virtual HRESULT put_XMLNode(IUnknown* value) = 0;
  virtual HRESULT get_Events(ComPtr<IDispatch>* value) = 0;
  virtual HRESULT put_Events(IDispatch* value) = 0;
  virtual HRESULT IncCounter() = 0;
  virtual HRESULT DecCounter() = 0;
  virtual HRESULT get_ExceptionMessage(ComString* value) = 0;
  virtual HRESULT put_ExceptionMessage(const ComString& value) = 0;

 protected:
  ~IStringContainer() = default;
};

struct IDataReceiverContainer : IUnknown {
  static constexpr Guid kIid = guid("{5CDADEAC-65F4-414A-8931-CC2724A73889}");
  using Base = IUnknown;
  virtual HRESULT get_ServerHost(ComString* value) = 0;
  virtual HRESULT put_ServerHost(const ComString& value) = 0;
  virtual HRESULT get_ServerPort(std::int32_t* value) = 0;
  virtual HRESULT put_ServerPort(std::int32_t value) = 0;
  virtual HRESULT get_ThreadCount(std::int32_t* value) = 0;
  virtual HRESULT put_ThreadCount(std::int32_t value) = 0;
  virtual HRESULT get_UseHTTPS(bool* value) = 0;
  virtual HRESULT put_UseHTTPS(bool value) = 0;
  virtual HRESULT EveryMinute() = 0;
  virtual HRESULT EverySecond() = 0;
  virtual HRESULT LockContainer() = 0;
  virtual HRESULT DoGet(const ComString& url, IStringContainer* returnS, bool isGet,
                        bool authorizationRequired) = 0;
  virtual HRESULT Clear() = 0;
  virtual HRESULT Finalize() = 0;
  virtual HRESULT RefreshProxySettings(const ComString& server, std::int32_t port,
                                       const ComString& user, const ComString& pwd) = 0;
  // The one sink of IDataReceiverContainerEvents (null to disconnect).
  virtual HRESULT put_Events(IDispatch* sink) = 0;

 protected:
  ~IDataReceiverContainer() = default;
};

}  // namespace dravel
