/*
 * Turns text into a libxml2 document and answers XPath queries on it with plain strings. The
 * constructor settles the outcome once: either doc_ holds a tree and errors_ is empty, or doc_ is
 * null and errors_ gives the reason, and queries then return nothing. Without libxml2 the same
 * members are stubs that act like a failed parse.
 */
#include "cli/xml_document.h"

#if TOLVAN_HAVE_LIBXML2
#include <libxml/parser.h>
#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>
#endif

namespace tolvan::testing {

#if TOLVAN_HAVE_LIBXML2
namespace {

std::string error_text(const xmlError* error) {
  std::string text = error->message != nullptr ? error->message : "error";
  return text + " (line " + std::to_string(error->line) + ")";
}

// A null document, a malformed expression and one that yields a number or string instead of nodes
// all end without a visit, just as when nothing matches.
template <typename Visit>
void select(void* doc, const std::string& xpath, Visit visit) {
  if (doc == nullptr) return;
  xmlXPathContextPtr ctx = xmlXPathNewContext(static_cast<xmlDocPtr>(doc));
  // An unprefixed XPath name matches only elements in no namespace, so SVG elements need this
  // prefix.
  xmlXPathRegisterNs(ctx, BAD_CAST "svg", BAD_CAST "http://www.w3.org/2000/svg");
  xmlXPathObjectPtr found = xmlXPathEvalExpression(BAD_CAST xpath.c_str(), ctx);
  if (found != nullptr && found->nodesetval != nullptr) {
    for (int i = 0; i < found->nodesetval->nodeNr; ++i) visit(found->nodesetval->nodeTab[i]);
  }
  xmlXPathFreeObject(found);
  xmlXPathFreeContext(ctx);
}

}  // namespace

bool xml_parser_available() {
  return true;
}

XmlDocument::XmlDocument(const std::string& text) {
  xmlParserCtxtPtr ctx = xmlNewParserCtxt();
  xmlDocPtr doc =
      xmlCtxtReadMemory(ctx, text.data(), static_cast<int>(text.size()), "page.html", "UTF-8",
                        XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
  // Any error at all fails the parse, not only those after which no document comes back.
  const xmlError* last = xmlCtxtGetLastError(ctx);
  if (last != nullptr && last->code != XML_ERR_OK) {
    // Copied here because the error belongs to the context, which is freed below.
    errors_ = error_text(last);
  }
  // Some errors still leave a tree; dropping it makes ok() false for them too.
  if (doc != nullptr && (ctx->wellFormed == 0 || !errors_.empty())) {
    xmlFreeDoc(doc);
    doc = nullptr;
  }
  if (doc == nullptr && errors_.empty()) errors_ = "the parser gave no document";
  xmlFreeParserCtxt(ctx);
  doc_ = doc;
}

XmlDocument::~XmlDocument() {
  if (doc_ != nullptr) xmlFreeDoc(static_cast<xmlDocPtr>(doc_));
}

std::vector<std::map<std::string, std::string>> XmlDocument::elements(
    const std::string& xpath) const {
  std::vector<std::map<std::string, std::string>> out;
  select(doc_, xpath, [&](xmlNodePtr node) {
    std::map<std::string, std::string> attributes;
    for (xmlAttrPtr a = node->properties; a != nullptr; a = a->next) {
      // Null for an empty attribute, which still gets its key with an empty value.
      xmlChar* value = xmlNodeListGetString(node->doc, a->children, 1);
      attributes[reinterpret_cast<const char*>(a->name)] =
          value != nullptr ? reinterpret_cast<const char*>(value) : "";
      xmlFree(value);
    }
    out.push_back(std::move(attributes));
  });
  return out;
}

std::vector<std::string> XmlDocument::texts(const std::string& xpath) const {
  std::vector<std::string> out;
  select(doc_, xpath, [&](xmlNodePtr node) {
    xmlChar* value = xmlNodeGetContent(node);
    out.emplace_back(value != nullptr ? reinterpret_cast<const char*>(value) : "");
    xmlFree(value);
  });
  return out;
}

#else

bool xml_parser_available() {
  return false;
}
// doc_ stays null, so ok() is false as for a malformed page; xml_parser_available() tells the two
// cases apart.
XmlDocument::XmlDocument(const std::string&) : errors_("built without libxml2") {}
XmlDocument::~XmlDocument() = default;
std::vector<std::map<std::string, std::string>> XmlDocument::elements(const std::string&) const {
  return {};
}
std::vector<std::string> XmlDocument::texts(const std::string&) const {
  return {};
}

#endif

}  // namespace tolvan::testing
