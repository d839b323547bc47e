// Result codes of component interfaces (negative = failure) and the per-thread error information
// that a failing member leaves for its caller. Nothing throws across an interface: members
// return one of these codes, and set error information when they have a message to give.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/com/guid.h"

namespace platform::com {

using HRESULT = std::int32_t;

constexpr bool succeeded(HRESULT hr) {
  return hr >= 0;
}
constexpr bool failed(HRESULT hr) {
  return hr < 0;
}
constexpr HRESULT fromCode(std::uint32_t code) {
  return static_cast<HRESULT>(code);
}

inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT S_FALSE = 1;
inline constexpr HRESULT E_NOTIMPL = fromCode(0x80004001);
inline constexpr HRESULT E_NOINTERFACE = fromCode(0x80004002);
inline constexpr HRESULT E_POINTER = fromCode(0x80004003);
inline constexpr HRESULT E_ABORT = fromCode(0x80004004);
inline constexpr HRESULT E_FAIL = fromCode(0x80004005);
inline constexpr HRESULT E_UNEXPECTED = fromCode(0x8000FFFF);
inline constexpr HRESULT E_ACCESSDENIED = fromCode(0x80070005);
inline constexpr HRESULT E_OUTOFMEMORY = fromCode(0x8007000E);
inline constexpr HRESULT E_INVALIDARG = fromCode(0x80070057);
inline constexpr HRESULT CLASS_E_NOAGGREGATION = fromCode(0x80040110);
inline constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = fromCode(0x80040111);
inline constexpr HRESULT REGDB_E_CLASSNOTREG = fromCode(0x80040154);
inline constexpr HRESULT CO_E_SERVER_EXEC_FAILURE = fromCode(0x80080005);
inline constexpr HRESULT CO_E_NOTINITIALIZED = fromCode(0x800401F0);
inline constexpr HRESULT CONNECT_E_NOCONNECTION = fromCode(0x80040200);
inline constexpr HRESULT CONNECT_E_ADVISELIMIT = fromCode(0x80040201);
inline constexpr HRESULT CONNECT_E_CANNOTCONNECT = fromCode(0x80040202);
inline constexpr HRESULT DISP_E_UNKNOWNINTERFACE = fromCode(0x80020001);
inline constexpr HRESULT DISP_E_MEMBERNOTFOUND = fromCode(0x80020003);
inline constexpr HRESULT DISP_E_TYPEMISMATCH = fromCode(0x80020005);
inline constexpr HRESULT DISP_E_UNKNOWNNAME = fromCode(0x80020006);
inline constexpr HRESULT DISP_E_EXCEPTION = fromCode(0x80020009);
inline constexpr HRESULT DISP_E_OVERFLOW = fromCode(0x8002000A);
inline constexpr HRESULT DISP_E_BADPARAMCOUNT = fromCode(0x8002000E);
inline constexpr HRESULT RPC_E_DISCONNECTED = fromCode(0x80010108);
inline constexpr HRESULT RPC_E_WRONG_THREAD = fromCode(0x8001010E);

// A short name for a known code ("E_FAIL"), else the code in hexadecimal.
std::string resultName(HRESULT hr);

struct ErrorInfo {
  std::string source;       // who failed, e.g. a ProgID or class name
  std::string description;  // the message for the user
};

// Per-thread error information: a failing member sets it, its caller takes it. Setting replaces
// what was there; taking clears it.
void setErrorInfo(ErrorInfo info);
std::optional<ErrorInfo> takeErrorInfo();
void clearErrorInfo();

// Sets error information and returns `hr`, for `return fail(E_INVALIDARG, "X", "bad id");`.
HRESULT fail(HRESULT hr, std::string source, std::string description);

}  // namespace platform::com
