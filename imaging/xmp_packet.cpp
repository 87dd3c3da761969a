// Orientation and pixel dimensions of a carried XMP packet, rewritten in its
// text so that everything else in the packet stays byte for byte.
#include "imaging/xmp_packet.h"

#include <cstring>
#include <vector>

#include "imaging/jpeg_coder.h"

namespace {

// Brings the orientation and size properties of an XMP packet into line with a picture by
// searching and editing the text directly, without an XML parser. AlignXmpWithPicture takes the
// header off and passes the text to AlignXmpText, which collects the prefixes bound to the two
// namespaces and runs SetProperty for each property. A changed flag travels back up, so the
// packet's buffer is rebuilt only when some text differed.
constexpr char kTiffNamespace[] = "http://ns.adobe.com/tiff/1.0/";
constexpr char kExifNamespace[] = "http://ns.adobe.com/exif/1.0/";

bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// The prefixes the packet binds to a namespace, the usual one first.
std::vector<std::string> PrefixesOf(const std::string& xml, const char* uri, const char* usual) {
    // The usual prefix is listed even when no declaration is found. Declarations are gathered from
    // the whole text without regard to scope, so xmlns:t bound to the TIFF URI gives {"tiff",
    // "t"}. A prefix declared twice is listed twice, and the second pass then finds the values
    // already set.
    std::vector<std::string> prefixes = {usual};
    for (size_t p = xml.find("xmlns:"); p != std::string::npos; p = xml.find("xmlns:", p + 1)) {
        const size_t start = p + 6;
        size_t eq = start;
        while (eq < xml.size() && xml[eq] != '=' && !IsSpace(xml[eq]) && xml[eq] != '>')
            ++eq;
        size_t q = eq;
        while (q < xml.size() && (IsSpace(xml[q]) || xml[q] == '='))
            ++q;
        if (q >= xml.size() || (xml[q] != '"' && xml[q] != '\'')) continue;
        const size_t end = xml.find(xml[q], q + 1);
        if (end == std::string::npos) break;
        const std::string prefix = xml.substr(start, eq - start);
        if (xml.compare(q + 1, end - q - 1, uri) == 0 && !prefix.empty() && prefix != usual)
            prefixes.push_back(prefix);
    }
    return prefixes;
}

// name="value" (or with single quotes) among the attributes of start tags;
// text, comments, CDATA and other attributes' values are stepped over.
bool SetAttributes(std::string* xml, const std::string& name, const std::string& value) {
    std::string& x = *xml;
    bool changed = false;
    size_t p = 0;
    while ((p = x.find('<', p)) != std::string::npos) {
        if (x.compare(p, 4, "<!--") == 0) {
            p = x.find("-->", p);
            continue;
        }
        if (x.compare(p, 9, "<![CDATA[") == 0) {
            p = x.find("]]>", p);
            continue;
        }
        ++p;
        // End tags, processing instructions and declarations are not searched; p already stands
        // past their '<', so the outer loop goes on to the next one.
        if (p < x.size() && (x[p] == '/' || x[p] == '?' || x[p] == '!')) continue;
        while (p < x.size() && !IsSpace(x[p]) && x[p] != '>' && x[p] != '/')
            ++p; // the element's name
        for (;;) {
            while (p < x.size() && IsSpace(x[p]))
                ++p;
            if (p >= x.size() || x[p] == '>' || x[p] == '/') break;
            const size_t nameStart = p;
            while (p < x.size() && !IsSpace(x[p]) && x[p] != '=' && x[p] != '>')
                ++p;
            const size_t nameEnd = p;
            while (p < x.size() && IsSpace(x[p]))
                ++p;
            if (p >= x.size() || x[p] != '=') break;
            ++p;
            while (p < x.size() && IsSpace(x[p]))
                ++p;
            if (p >= x.size() || (x[p] != '"' && x[p] != '\'')) break;
            const size_t end = x.find(x[p], p + 1);
            if (end == std::string::npos) return changed;
            if (x.compare(nameStart, nameEnd - nameStart, name) == 0 &&
                x.compare(p + 1, end - p - 1, value) != 0) {
                x.replace(p + 1, end - p - 1, value);
                changed = true;
                // p is at the opening quote, so this jump covers the new value and both quotes:
                // writing "1" moves it by 3. The old end no longer applies, because the
                // replacement may have shifted the closing quote.
                p += value.size() + 2;
            } else {
                p = end + 1;
            }
        }
    }
    return changed;
}

// <name>value</name>; an element with markup inside is removed.
bool SetElements(std::string* xml, const std::string& name, const std::string& value) {
    bool changed = false;
    const std::string open = "<" + name, close = "</" + name + ">";
    for (size_t p = xml->find(open); p != std::string::npos; p = xml->find(open, p + 1)) {
        const size_t after = p + open.size();
        // The character after the name must end it, or tiff:ImageWidth would also match a longer
        // name that begins the same way.
        if (after >= xml->size() || ((*xml)[after] != '>' && !IsSpace((*xml)[after]))) continue;
        const size_t gt = xml->find('>', after);
        if (gt == std::string::npos) break;
        if ((*xml)[gt - 1] == '/') { // empty: nothing that could contradict
            p = gt;
            continue;
        }
        const size_t end = xml->find(close, gt + 1);
        if (end == std::string::npos) break;
        const std::string content = xml->substr(gt + 1, end - gt - 1);
        if (content.find('<') != std::string::npos) {
            xml->erase(p, end + close.size() - p);
            changed = true;
            // Stepping back one makes the loop's search from p + 1 start where the removed element
            // stood, so a neighbour that moved up into its place is still found.
            p = p == 0 ? 0 : p - 1;
            continue;
        }
        if (content != value) {
            xml->replace(gt + 1, end - gt - 1, value);
            changed = true;
        }
        p = gt;
    }
    return changed;
}

// Both forms are tried for every prefix. The |= operator evaluates its right side each time, where
// || would skip the remaining edits after the first change.
bool SetProperty(std::string* xml, const std::vector<std::string>& prefixes, const char* name,
                 const std::string& value) {
    bool changed = false;
    for (const std::string& prefix : prefixes) {
        const std::string qualified = prefix + ":" + name;
        changed |= SetAttributes(xml, qualified, value);
        changed |= SetElements(xml, qualified, value);
    }
    return changed;
}

} // namespace

// An orientation of 0 leaves tiff:Orientation as it is, while the dimensions are still written.
// Properties the packet lacks are not added.
bool AlignXmpText(std::string* xml, uint16_t orientation, XpSize size) {
    if (!xml) return false;
    const auto tiff = PrefixesOf(*xml, kTiffNamespace, "tiff");
    const auto exif = PrefixesOf(*xml, kExifNamespace, "exif");
    const std::string width = std::to_string(size.width), height = std::to_string(size.height);
    bool changed = false;
    if (orientation != 0)
        changed |= SetProperty(xml, tiff, "Orientation", std::to_string(orientation));
    changed |= SetProperty(xml, tiff, "ImageWidth", width);
    changed |= SetProperty(xml, tiff, "ImageLength", height);
    changed |= SetProperty(xml, exif, "PixelXDimension", width);
    changed |= SetProperty(xml, exif, "PixelYDimension", height);
    return changed;
}

void AlignXmpWithPicture(XpMemoryFile* packet, uint16_t orientation, XpSize size) {
    // The length test comes before memcmp so that a short payload is not read past its end; a
    // payload of the header alone is also left as it is.
    if (!packet || packet->GetSize() <= int64_t(kJpegXmpIdSize) ||
        std::memcmp(packet->GetBuffer(), kJpegXmpId, kJpegXmpIdSize) != 0)
        return;
    const char* text = reinterpret_cast<const char*>(packet->GetBuffer());
    std::string xml(text + kJpegXmpIdSize, size_t(packet->GetSize()) - kJpegXmpIdSize);
    if (!AlignXmpText(&xml, orientation, size)) return;
    // The new packet is assembled in a second buffer, so a failed write here leaves the caller's
    // packet untouched; only after that is it emptied and refilled.
    XpMemoryFile rewritten;
    uint64_t written = 0;
    if (rewritten.Write(kJpegXmpId, kJpegXmpIdSize, &written) != XpOk ||
        rewritten.Write(xml.data(), xml.size(), &written) != XpOk)
        return;
    packet->Reset();
    if (packet->Write(rewritten.GetBuffer(), uint64_t(rewritten.GetSize()), &written) != XpOk)
        packet->Reset(); // a packet cut short would be worse than none
}
