// Result code names and the per-thread error information.
#include "platform/com/result.h"

#include <cstdio>

namespace platform::com {

namespace {
// Turns result codes into readable text and keeps one optional error record for each thread. A
// failing member stores the record through fail() and returns the code; its caller must collect
// the record on the same thread, since other threads see their own slot. The record stays until it
// is taken, cleared or replaced, so a later failure that sets nothing can be read with an older
// message unless the slot was emptied first.
thread_local std::optional<ErrorInfo> tError;
}

std::string resultName(HRESULT hr) {
  struct Name {
    HRESULT hr;
    const char* name;
  };
  static const Name names[] = {
      {S_OK, "S_OK"},
      {S_FALSE, "S_FALSE"},
      {E_NOTIMPL, "E_NOTIMPL"},
      {E_NOINTERFACE, "E_NOINTERFACE"},
      {E_POINTER, "E_POINTER"},
      {E_ABORT, "E_ABORT"},
      {E_FAIL, "E_FAIL"},
      {E_UNEXPECTED, "E_UNEXPECTED"},
      {E_ACCESSDENIED, "E_ACCESSDENIED"},
      {E_OUTOFMEMORY, "E_OUTOFMEMORY"},
      {E_INVALIDARG, "E_INVALIDARG"},
      {CLASS_E_NOAGGREGATION, "CLASS_E_NOAGGREGATION"},
      {CLASS_E_CLASSNOTAVAILABLE, "CLASS_E_CLASSNOTAVAILABLE"},
      {REGDB_E_CLASSNOTREG, "REGDB_E_CLASSNOTREG"},
      {CO_E_SERVER_EXEC_FAILURE, "CO_E_SERVER_EXEC_FAILURE"},
      {CO_E_NOTINITIALIZED, "CO_E_NOTINITIALIZED"},
      {CONNECT_E_NOCONNECTION, "CONNECT_E_NOCONNECTION"},
      {CONNECT_E_ADVISELIMIT, "CONNECT_E_ADVISELIMIT"},
      {CONNECT_E_CANNOTCONNECT, "CONNECT_E_CANNOTCONNECT"},
      {DISP_E_UNKNOWNINTERFACE, "DISP_E_UNKNOWNINTERFACE"},
      {DISP_E_MEMBERNOTFOUND, "DISP_E_MEMBERNOTFOUND"},
      {DISP_E_TYPEMISMATCH, "DISP_E_TYPEMISMATCH"},
      {DISP_E_UNKNOWNNAME, "DISP_E_UNKNOWNNAME"},
      {DISP_E_EXCEPTION, "DISP_E_EXCEPTION"},
      {DISP_E_OVERFLOW, "DISP_E_OVERFLOW"},
      {DISP_E_BADPARAMCOUNT, "DISP_E_BADPARAMCOUNT"},
      {RPC_E_DISCONNECTED, "RPC_E_DISCONNECTED"},
      {RPC_E_WRONG_THREAD, "RPC_E_WRONG_THREAD"},
  };
  for (const auto& n : names) {
    if (n.hr == hr) return n.name;
  }
  char buf[16];
  // The cast gives %X the unsigned value it expects; code 5, not in the table, becomes
  // "0x00000005", which with its terminator fits the buffer.
  std::snprintf(buf, sizeof buf, "0x%08X", static_cast<unsigned>(hr));
  return buf;
}

void setErrorInfo(ErrorInfo info) {
  tError = std::move(info);
}

std::optional<ErrorInfo> takeErrorInfo() {
  auto info = std::move(tError);
  // A moved-from optional still counts as holding a value, so without this reset a second take
  // would return a hollow record instead of none.
  tError.reset();
  return info;
}

void clearErrorInfo() {
  tError.reset();
}

HRESULT fail(HRESULT hr, std::string source, std::string description) {
  setErrorInfo(ErrorInfo{std::move(source), std::move(description)});
  return hr;
}

}  // namespace platform::com
