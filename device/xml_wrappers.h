// Thin wrappers over the XML DOM (pugixml) with XPath selection, in the shape
// the capability parser uses them.
#pragma once

#include <cstddef>

#include <memory>
#include <optional>
#include <string>

#include <pugixml.hpp>

#include "platform/xp_string.h"

class CQEXmlNodeListWrapper;

class CQEXmlNodeWrapper {
public:
    CQEXmlNodeWrapper() = default;
    CQEXmlNodeWrapper(pugi::xml_node node, bool own) : m_own(own), m_node(node) {}
    virtual ~CQEXmlNodeWrapper() = default;

    bool IsValid() const { return static_cast<bool>(m_node); }
    // The concatenated text of the node and its descendants.
    XpString GetText() const;
    CQEXmlNodeWrapper SelectSingleNode(const char* xpath) const;
    CQEXmlNodeListWrapper SelectNodes(const char* xpath) const;

private:
    bool m_own = false;
    pugi::xml_node m_node;
};

class CQEXmlNodeListWrapper {
public:
    CQEXmlNodeListWrapper() = default;
    explicit CQEXmlNodeListWrapper(pugi::xpath_node_set nodes) : m_nodes(std::move(nodes)) {}
    virtual ~CQEXmlNodeListWrapper() = default;

    size_t Count() const { return m_nodes.size(); }
    void Reset() { m_next = 0; }
    CQEXmlNodeWrapper NextNode();

private:
    pugi::xpath_node_set m_nodes;
    size_t m_next = 0;
};

class CXmlDocumentWrapper {
public:
    CXmlDocumentWrapper();
    virtual ~CXmlDocumentWrapper() = default;

    // Parses the regular file at path, refused when larger than maxBytes.
    bool Load(const XpString& path, size_t maxBytes);
    CQEXmlNodeWrapper GetDocumentElement() const;

private:
    std::unique_ptr<pugi::xml_document> m_document;
};
