// The component object model in one include, and a map of its parts:
//   guid.h             class and interface identifiers
//   result.h           result codes (HRESULT) and per-thread error information
//   unknown.h          IUnknown, ComPtr, the Object<> base of implementations, make<T>()
//   com_string.h       the nullable string of interfaces
//   variant.h          the variant of dispatch arguments and results
//   dispatch.h         IDispatch (names and DISPIDs) and DispatchTable for implementations
//   enum_variant.h     the enumerator of collections (_NewEnum)
//   connection_point.h events: IConnectionPointContainer, IConnectionPoint, ConnectionPoint
//   control.h          embedding a control: its site (ambient user mode) and initialisation
//   event_sink.h       a host's event sink, advising it, properties by dispatch id
//   stream.h           IStream and the memory stream
//   class_factory.h    IClassFactory and the library exports (DllGetClassObject, ...)
//   registry.h         the registry file of classes, ProgIDs, libraries and server programs
//   activation.h       createInstance, process-local class objects, apartments
//   marshal.h          an apartment's proxy handed to another thread through a stream
//   sink_proxy.h       calls from worker threads into an apartment, cancellable
//   remote.h           out-of-process objects (ComServer, proxies) over the IPC transport
//   wire.h             the binary form of call values between processes
// Rules that hold throughout: nothing throws across an interface; out pointers carry one
// reference for the caller; an object is called on the thread (EventLoop) that created it unless
// its class says otherwise; reference counting alone is thread-safe.
#pragma once

#include "platform/com/activation.h"
#include "platform/com/class_factory.h"
#include "platform/com/com_string.h"
#include "platform/com/connection_point.h"
#include "platform/com/control.h"
#include "platform/com/dispatch.h"
#include "platform/com/enum_variant.h"
#include "platform/com/event_sink.h"
#include "platform/com/guid.h"
#include "platform/com/registry.h"
#include "platform/com/remote.h"
#include "platform/com/result.h"
#include "platform/com/marshal.h"
#include "platform/com/sink_proxy.h"
#include "platform/com/stream.h"
#include "platform/com/unknown.h"
#include "platform/com/variant.h"
