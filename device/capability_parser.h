// Reads a player's capability description: does it take JPEG photos, and
// WMV video up to which frame.
#pragma once

#include <memory>

#include "device/xml_wrappers.h"
#include "platform/xp_string.h"

// A capability description is a few kilobytes; a larger file is no description.
constexpr size_t kMaxCapabilityFileBytes = 1u << 20;

class CQECapabilityXMLParser {
public:
    explicit CQECapabilityXMLParser(const XpString& path);
    virtual ~CQECapabilityXMLParser() = default;

    bool IsPhotoSupported() const;
    bool IsVideoSupported(int* width, int* height) const;

private:
    std::unique_ptr<CXmlDocumentWrapper> m_document;
    bool m_loaded = false;
};

// The frame the conversion aims at for a player's largest frame.
struct VideoLimit {
    int width = 0;
    int height = 0;
};
VideoLimit VideoLimitForPlayer(int maxWidth, int maxHeight);
