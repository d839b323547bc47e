// Local copies of the server documents, so that a later logon can proceed when the server's
// document cannot be fetched. Layout below Dravel's library folder:
//   servers/<Address>/<user>.xml              the version document
//   servers/<Address>/interface-<user>.xml    the interface document
// A copy is "<?xml version=\"1.0\" ?>" followed by the document's XML text. It is written through
// a temporary file in the same folder that is renamed over the old copy, so a reader never sees
// half of it. On reading, a copy that does not parse (torn), whose document element is not of the
// asked kind, or that is not a plain file of this user writable by nobody else (foreign) is
// refused.
#pragma once

#include <string>

#include "platform/com/unknown.h"
#include "platform/xml/xml_node.h"
#include "tradeapi/servers/server_descriptor.h"

namespace kestrix {

// The path of a copy; empty when the address or user cannot name a file safely (a path
// separator, "..", a control character or an empty name).
std::string LocalCopyPath(const std::string& libraryFolder, const std::string& address,
                          const std::string& user, TProtocolKind kind);

bool SaveLocalCopy(const std::string& libraryFolder, const std::string& address,
                   const std::string& user, TProtocolKind kind, const std::string& documentXml,
                   std::string* error);

// The copy's document element, or empty with *error saying why.
platform::com::ComPtr<platform::xml::IXmlNode> LoadLocalCopy(const std::string& libraryFolder,
                                                             const std::string& address,
                                                             const std::string& user,
                                                             TProtocolKind kind,
                                                             std::string* error);

}  // namespace kestrix
