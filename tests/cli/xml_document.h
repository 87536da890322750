#pragma once
// A page parsed by libxml2's XML parser, the strictest reading of its markup: any error
// (an unclosed element, an unquoted attribute, a stray '<' or '&', bytes that are no UTF-8)
// fails the parse. Queried with XPath; the prefix "svg" names the SVG namespace.

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace tolvan::testing {

// True when the tests are built with libxml2.
bool xml_parser_available();

class XmlDocument {
 public:
  // Parses `text`; errors() holds the parser's messages when it fails.
  explicit XmlDocument(const std::string& text);
  ~XmlDocument();
  XmlDocument(const XmlDocument&) = delete;
  XmlDocument& operator=(const XmlDocument&) = delete;

  bool ok() const { return doc_ != nullptr; }
  const std::string& errors() const { return errors_; }

  // The attributes of each element the expression selects, in document order.
  std::vector<std::map<std::string, std::string>> elements(const std::string& xpath) const;
  // The text content of each node the expression selects.
  std::vector<std::string> texts(const std::string& xpath) const;

 private:
  void* doc_ = nullptr;  // xmlDocPtr
  std::string errors_;
};

}  // namespace tolvan::testing
