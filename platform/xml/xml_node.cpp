// XML node objects over pugixml (see xml_node.h).
#include "platform/xml/xml_node.h"

#include <sstream>

namespace platform::xml {

namespace {
// Presents pugixml nodes as reference-counted objects. ParseXml loads the text into a shared
// document and returns its root element; nodes made by At() share that document, so the tree lives
// as long as one of them does.
class XmlNode final : public com::Object<IXmlNode> {
 public:
  XmlNode(std::shared_ptr<const pugi::xml_document> doc, pugi::xml_node node)
      : doc_(std::move(doc)), node_(node) {}
  pugi::xml_node Node() override { return node_; }
  com::ComPtr<IXmlNode> At(pugi::xml_node node) override {
    // The node must belong to doc_, the only document the new object keeps alive.
    return com::make<XmlNode>(doc_, node);
  }
  std::string Xml() override {
    std::ostringstream out;
    node_.print(out, "", pugi::format_raw);
    return out.str();
  }

 private:
  std::shared_ptr<const pugi::xml_document> doc_;
  pugi::xml_node node_;
};
}  // namespace

com::ComPtr<IXmlNode> ParseXml(std::string_view text, std::string* error) {
  auto doc = std::make_shared<pugi::xml_document>();
  pugi::xml_parse_result parsed = doc->load_buffer(text.data(), text.size());
  pugi::xml_node root = doc->document_element();
  if (parsed && root) return com::make<XmlNode>(std::move(doc), root);
  // The caller may pass null for `error`; the empty pointer returned below is the failure signal.
  if (error) {
    *error = std::string("EXmlParseError: ") +
             (parsed ? "document has no element" : parsed.description()) + " at offset " +
             std::to_string(parsed ? 0 : parsed.offset);
  }
  return {};
}

}  // namespace platform::xml
