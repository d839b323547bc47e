// The component interfaces of Dravel's settings and message list: the trading server's settings
// with their update waiters, and the shared log of commands, confirmations and errors. Events
// reach the caller's IDispatch sink by dispatch id.
#pragma once

#include <cstdint>

#include "platform/com/com_string.h"
#include "platform/com/dispatch.h"
#include "platform/com/unknown.h"
#include "platform/com/variant.h"

namespace dravel {

using platform::com::ComPtr;
using platform::com::ComString;
using platform::com::Date;
using platform::com::Guid;
using platform::com::guid;
using platform::com::HRESULT;
using platform::com::IDispatch;
using platform::com::IUnknown;
using platform::com::Variant;

// The CLSID constants identify classes, while each interface carries its own id in kIid; a class
// id passed where an interface id is expected compiles, since both are plain Guid values. The ids
// are the identity that separately built callers use, so an existing one must keep its value.
inline constexpr Guid CLSID_Setting = guid("{D59D7A46-50D8-406B-87BA-F5B28B77FD81}");
inline constexpr Guid CLSID_SettingsContainer = guid("{BB1F24F1-637F-45AC-8847-C1A888434E01}");
inline constexpr Guid CLSID_SettingsUpdateWaiter = guid("{D5EBB6ED-2AE7-4377-A596-6B8FDD990C26}");
inline constexpr Guid CLSID_SettingsUpdateWaiterList =
    guid("{15076706-FCF8-4288-90EC-600340332D72}");
inline constexpr Guid CLSID_MsgItem = guid("{61352F10-A4C1-4274-82F5-047319BFC7F0}");
inline constexpr Guid CLSID_MsgItemsList = guid("{FEC868EE-1D7B-4B8B-BC2C-4448E22E30ED}");
// The event interfaces have an id but no C++ struct here, because sinks are reached through
// IDispatch. The compiler therefore cannot check an event's dispatch id or arguments against the
// sink.
inline constexpr Guid IID_ISettingsContainerEvents = guid("{CF89EDE3-957C-4FEA-85C5-83315C3112A0}");
inline constexpr Guid IID_IMsgItemsListEvents = guid("{A2745C1F-4491-4AE2-B714-A92C04613AAD}");

// Dispatch ids of the events.
enum : std::int32_t { kOnSettingsChange = 1 };
// Equal to kOnSettingsChange: a dispatch id has meaning only within its own event interface. An
// object that serves as sink for both the container and the message list cannot tell the two
// events apart by id 1 alone.
enum : std::int32_t { kOnAddMessage = 1 };

// Results come back through the pointer parameters, and the HRESULT only reports status. The order
// of the virtual methods fixes the vtable layout, so inserting or reordering one breaks callers
// that were not rebuilt with it; the same holds for the other interfaces below.
struct ISetting : IUnknown {
  static constexpr Guid kIid = guid("{0B1B1FEA-36F5-43BE-BBE1-4420CA270743}");
  using Base = IUnknown;
  virtual HRESULT get_SName(ComString* value) = 0;
  virtual HRESULT put_SName(const ComString& value) = 0;
  virtual HRESULT get_SType(ComString* value) = 0;
  virtual HRESULT put_SType(const ComString& value) = 0;
  virtual HRESULT get_SSystem_Id(ComString* value) = 0;
  virtual HRESULT put_SSystem_Id(const ComString& value) = 0;
  virtual HRESULT get_SValue(ComString* value) = 0;
  virtual HRESULT put_SValue(const ComString& value) = 0;
  virtual HRESULT get_SPrevValue(ComString* value) = 0;
  virtual HRESULT put_SPrevValue(const ComString& value) = 0;
  virtual HRESULT AsString(ComString* res) = 0;
  // `rootNode`: a platform::xml::IXmlNode.
  virtual HRESULT OpenFromXML(IUnknown* rootNode) = 0;
  // Takes no fallback, unlike GetDefInt, so a caller must check the HRESULT before relying on the
  // result.
  virtual HRESULT AsInteger(std::int32_t* res) = 0;
  virtual HRESULT GetDefFloat(double defaultValue, double* res) = 0;
  virtual HRESULT GetDefInt(std::int32_t defaultValue, std::int32_t* res) = 0;
  virtual HRESULT GetDefPrevInt(std::int32_t defaultValue, std::int32_t* res) = 0;

 protected:
  // Protected and non-virtual, so deleting through an interface pointer does not compile and the
  // vtable gains no destructor slot. Lifetime is governed by the reference count of IUnknown, and
  // the implementing class must destroy itself as its own type.
  ~ISetting() = default;
};

// Implemented by clients that want to hear of a setting before it changes.
struct ISettingsUpdateWaiter : IUnknown {
  static constexpr Guid kIid = guid("{34CA9359-EFE2-4D26-A877-64715538ECB7}");
  using Base = IUnknown;
  // Only the name is passed, so a waiter learns neither the old nor the new value from the call
  // itself.
  virtual HRESULT SettingWillBeUpdated(const ComString& settingName) = 0;

 protected:
  ~ISettingsUpdateWaiter() = default;
};

struct ISettingsUpdateWaiterList : IUnknown {
  static constexpr Guid kIid = guid("{839B10E0-6483-4418-96AF-1735B004F102}");
  using Base = IUnknown;
  virtual HRESULT Add(ISettingsUpdateWaiter* waiter, const ComString& settingName) = 0;
  // Takes no setting name, although Add does. A waiter added for two names, say A and B, cannot
  // ask here for only A to be dropped.
  virtual HRESULT Remove(ISettingsUpdateWaiter* waiter) = 0;
  virtual HRESULT SendForAll(const ComString& updatedName) = 0;

 protected:
  ~ISettingsUpdateWaiterList() = default;
};

struct ISettingsContainer : IUnknown {
  static constexpr Guid kIid = guid("{7A378417-ABE6-4957-81AB-BDFCB8D2245E}");
  using Base = IUnknown;
  virtual HRESULT get_SettingsUpdateWaiterList(ComPtr<ISettingsUpdateWaiterList>* value) = 0;
  // The node is typed as IUnknown, which keeps the XML headers out of this one; the implementation
  // has to query it for the node interface it needs. The setting is returned in a ComPtr, so the
  // caller holds its own reference.
  virtual HRESULT AddNewSetting(IUnknown* rootNode, ComPtr<ISetting>* res) = 0;
  virtual HRESULT OpenFromXML(IUnknown* rootNode) = 0;
  virtual HRESULT ClearAll() = 0;
  virtual HRESULT GetByName(const ComString& name, ComPtr<ISetting>* res) = 0;
  // The lookups differ only in what narrows the name: the system id, the type or both. They return
  // the setting object, whereas the GetAvailible methods return a plain value and take a default
  // from the caller.
  virtual HRESULT GetByNameSystem(const ComString& name, const ComString& systemId,
                                  ComPtr<ISetting>* res) = 0;
  virtual HRESULT GetByNameType(const ComString& name, const ComString& type,
                                ComPtr<ISetting>* res) = 0;
  virtual HRESULT GetByNameSystemType(const ComString& name, const ComString& systemId,
                                      const ComString& type, ComPtr<ISetting>* res) = 0;
  virtual HRESULT GetAvailibleInt(const ComString& name, const ComString& systemId,
                                  std::int32_t defaultInt, std::int32_t* res) = 0;
  virtual HRESULT GetAvailibleString(const ComString& name, const ComString& systemId,
                                     const ComString& defaultStr, ComString* res) = 0;
  virtual HRESULT GetAvailiblePrevInt(const ComString& name, const ComString& systemId,
                                      std::int32_t defaultInt, std::int32_t* res) = 0;
  virtual HRESULT ProcessServerMsg(IUnknown* rootNode) = 0;
  virtual HRESULT get_Events(ComPtr<IDispatch>* value) = 0;
  // The one sink of ISettingsContainerEvents (null to disconnect).
  virtual HRESULT put_Events(IDispatch* sink) = 0;
  // The number of settings held (for tools and tests).
  virtual HRESULT get_Count(std::int32_t* value) = 0;

 protected:
  ~ISettingsContainer() = default;
};

struct IMsgItem : IUnknown {
  static constexpr Guid kIid = guid("{F9F3BE1D-3951-41E6-AC69-F44732B8B572}");
  using Base = IUnknown;
  virtual HRESULT get_Date(Date* value) = 0;
  virtual HRESULT put_Date(Date value) = 0;
  virtual HRESULT get_Level(std::int32_t* value) = 0;
  virtual HRESULT put_Level(std::int32_t value) = 0;
  // Date, Level, DetailCnt and MsgType can be written through this interface; the details, sender,
  // id and hash can only be read.
  virtual HRESULT get_DetailCnt(std::int32_t* value) = 0;
  virtual HRESULT put_DetailCnt(std::int32_t value) = 0;
  virtual HRESULT get_MsgType(std::int32_t* value) = 0;
  virtual HRESULT put_MsgType(std::int32_t value) = 0;
  virtual HRESULT get_SourceDetail(std::int32_t index, ComString* value) = 0;
  virtual HRESULT get_EventDetail(std::int32_t index, ComString* value) = 0;
  virtual HRESULT get_sLevel(ComString* value) = 0;
  virtual HRESULT get_sMsgType(ComString* value) = 0;
  // Takes no index, unlike get_EventDetail, so it yields one string for the item rather than one
  // chosen detail.
  virtual HRESULT get_sEventDetail(ComString* value) = 0;
  virtual HRESULT get_Sender(std::int32_t* value) = 0;
  virtual HRESULT get_Id(std::int32_t* value) = 0;
  virtual HRESULT get_Hash(ComString* value) = 0;

 protected:
  ~IMsgItem() = default;
};

// A comparison of two items for Sort: negative, zero or positive.
using MsgItemCompare = std::int32_t (*)(IMsgItem* a, IMsgItem* b);
// The process-wide callback of the message list, called after every addition.
using MsgEventProc = void (*)();

struct IMsgItemsList : IUnknown {
  static constexpr Guid kIid = guid("{EE6E988A-2C62-439B-B9E9-FF90A27F6CB0}");
  using Base = IUnknown;
  virtual HRESULT get_AddMode(std::int32_t* value) = 0;
  virtual HRESULT put_AddMode(std::int32_t value) = 0;
  virtual HRESULT get_Count(std::int32_t* value) = 0;
  virtual HRESULT get_List(std::int32_t index, ComPtr<IMsgItem>* value) = 0;
  virtual HRESULT Clear() = 0;
  // The caller supplies no id, and the new item is not handed back; the HRESULT is the only direct
  // result. The detail is a Variant so that one signature can accept details of different types.
  virtual HRESULT AddMessage(std::int32_t senderId, Date date, std::int32_t level,
                             std::int32_t msgType, const Variant& detail,
                             const ComString& hash) = 0;
  // The comparison is a plain function pointer: a lambda with captures will not convert to it. It
  // must order items consistently, and its arguments are borrowed, so it must not release them.
  // For ascending levels, 2 against 5 gives a negative result; comparing is better than
  // subtracting, since the difference of two distant int32 values can overflow.
  virtual HRESULT Sort(MsgItemCompare compare) = 0;
  virtual HRESULT get_Events(ComPtr<IDispatch>* value) = 0;
  virtual HRESULT put_Events(IDispatch* sink) = 0;
  // The callback receives no arguments, so it must find the list and the added item by its own
  // means.
  virtual HRESULT SetEventProc(MsgEventProc proc) = 0;
  virtual HRESULT get_Capacity(std::int32_t* value) = 0;
  virtual HRESULT put_Capacity(std::int32_t value) = 0;
  // Has two outputs: the HRESULT for the call and a separate integer in result.
  virtual HRESULT SortBy(std::int32_t index, bool descending, std::int32_t* result) = 0;
  // Looks up by id, not by the position that get_List takes. Sorting can move an item to another
  // position, so code that must find the same item later should keep its id.
  virtual HRESULT get_ItemByID(std::int32_t id, ComPtr<IMsgItem>* value) = 0;
  virtual HRESULT get_CurrentItemID(std::int32_t* value) = 0;

 protected:
  ~IMsgItemsList() = default;
};

}  // namespace dravel
