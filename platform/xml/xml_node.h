// An XML node as a component object: it holds a share of its parsed document, so the node stays
// valid for as long as anyone holds a reference, on any thread and across component libraries.
// Reading the same document from several threads at once is safe; nothing here changes it.
//
//   std::string error;
//   ComPtr<IXmlNode> root = ParseXml(reply, &error);   // the document element, or empty
//   for (pugi::xml_node n : root->Node().children("acct")) ...
#pragma once

#include <pugixml.hpp>

#include <memory>
#include <string>
#include <string_view>

#include "platform/com/unknown.h"

namespace platform::xml {

struct IXmlNode : com::IUnknown {
  static constexpr com::Guid kIid = com::guid("{4B6ACF08-9488-43D4-B2B7-400938967D12}");
  using Base = com::IUnknown;
  // The node itself; valid while this object lives.
  virtual pugi::xml_node Node() = 0;
  // A node object for another node of the same document (sharing the document).
  virtual com::ComPtr<IXmlNode> At(pugi::xml_node node) = 0;
  // The node and its subtree as text, without declaration or indentation.
  virtual std::string Xml() = 0;

 protected:
  ~IXmlNode() = default;
};

// Parses `text`; returns the document element, or empty with *error set to
// "EXmlParseError: <what> at offset <n>" (also for a document without an element).
com::ComPtr<IXmlNode> ParseXml(std::string_view text, std::string* error);

}  // namespace platform::xml
