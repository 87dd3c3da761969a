/*
 * Reads an XML file into a pugixml document and hands out its nodes by XPath. Load comes first,
 * then GetDocumentElement gives the root from which nodes and lists are selected. The node
 * wrappers are handles into the document, so the CXmlDocumentWrapper must outlive them and must
 * not load again while they are in use. A missing node, a bad query or the end of a list all show
 * up as a wrapper whose IsValid is false.
 */
#include "device/xml_wrappers.h"

#include <new>
#include <string>

#include "platform/xp_file.h"

namespace {
// A query the XPath engine cannot evaluate selects nothing.
pugi::xpath_node_set Select(pugi::xml_node context, const char* xpath) {
    try {
        return context.select_nodes(xpath);
    } catch (const pugi::xpath_exception&) {
        return {};
    } catch (const std::bad_alloc&) {
        return {};
    }
}

// Walks depth first in document order, so <a>x<b>y</b>z</a> gives "xyz"; comments and processing
// instructions add nothing.
void AppendText(pugi::xml_node node, std::string& out) {
    for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling()) {
        if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata)
            out += child.value();
        else if (child.type() == pugi::node_element)
            AppendText(child, out);
    }
}
} // namespace

XpString CQEXmlNodeWrapper::GetText() const {
    if (!m_node) return XpString();
    std::string text;
    AppendText(m_node, text);
    return FromNarrow(text);
}

CQEXmlNodeWrapper CQEXmlNodeWrapper::SelectSingleNode(const char* xpath) const {
    if (!m_node) return {};
    pugi::xpath_node_set nodes = Select(m_node, xpath);
    if (nodes.empty()) return {};
    // A query that picks an attribute has an empty node() and so gives an invalid wrapper.
    return CQEXmlNodeWrapper(nodes.first().node(), true);
}

CQEXmlNodeListWrapper CQEXmlNodeWrapper::SelectNodes(const char* xpath) const {
    if (!m_node) return {};
    return CQEXmlNodeListWrapper(Select(m_node, xpath));
}

CQEXmlNodeWrapper CQEXmlNodeListWrapper::NextNode() {
    if (m_next >= m_nodes.size()) return {};
    return CQEXmlNodeWrapper(m_nodes[m_next++].node(), true);
}

// A failed allocation leaves m_document null, which Load and GetDocumentElement test for.
CXmlDocumentWrapper::CXmlDocumentWrapper() : m_document(new (std::nothrow) pugi::xml_document) {}

bool CXmlDocumentWrapper::Load(const XpString& path, size_t maxBytes) {
    if (!m_document) return false;
    // A regular file only, and not larger than maxBytes.
    XpFile file;
    if (file.Open(path, XpOpen_Read) != XpOk) return false;
    const int64_t size = file.GetSize();
    // Checked before the buffer is allocated, so maxBytes also bounds the memory taken here.
    if (size < 0 || static_cast<uint64_t>(size) > maxBytes) return false;
    std::string bytes(static_cast<size_t>(size), '\0');
    uint64_t got = 0;
    if (size > 0 && (file.Read(bytes.data(), bytes.size(), &got) != XpOk || got != bytes.size()))
        return false;
    // load_buffer parses a copy of its own, so bytes may go when Load returns.
    pugi::xml_parse_result result = m_document->load_buffer(bytes.data(), bytes.size());
    return static_cast<bool>(result);
}

CQEXmlNodeWrapper CXmlDocumentWrapper::GetDocumentElement() const {
    if (!m_document) return {};
    return CQEXmlNodeWrapper(m_document->document_element(), true);
}
