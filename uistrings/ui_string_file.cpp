/*
 * Reads texts from a tree of dictionaries and follows references between them. Load must succeed
 * first; ReadText then takes a full key, while Resolve looks up an item in one dictionary and
 * falls back to "Other". The two call each other as references lead on, passing along one chain of
 * visited steps that ends circles.
 */
#include "uistrings/ui_string_file.h"

#include <algorithm>

namespace {

// References deeper than this count as a circle too.
constexpr size_t kMaxReferenceChain = 64;

bool StartsWith(const XpString& s, const wchar_t* prefix) {
    // substr stops at the end of the text, so one shorter than the prefix simply compares unequal.
    return s.ToView().substr(0, std::wstring_view(prefix).size()) == prefix;
}

XpString StringValue(XpIniElement* e) {
    XpString text;
    if (e && e->GetType() == XpIniType_String) e->GetString(&text);
    return text;
}

} // namespace

CUiStringFile::CUiStringFile() : m_root(XpIniDict::Create()) {}

CUiStringFile::~CUiStringFile() {
    XpIniDict::Destroy(m_root);
}

bool CUiStringFile::Load(const XpString& path) {
    m_path = path;
    m_lastResult = m_root ? m_root->Load(path) : XpErr_NoMemory;
    return m_lastResult == XpOk;
}

// Records a step, or refuses a repeated one or a 65th. For "Main screen/Loop1" the steps are the
// key itself, then Loop2 and Loop1 in "Main screen"; Loop2 comes again and is refused. m_cycleSeen
// remembers this, since the caller just gets an empty text.
bool CUiStringFile::Enter(std::wstring step, std::vector<std::wstring>& chain) {
    if (chain.size() >= kMaxReferenceChain ||
        std::find(chain.begin(), chain.end(), step) != chain.end()) {
        m_cycleSeen = true;
        return false;
    }
    chain.push_back(std::move(step));
    return true;
}

XpString CUiStringFile::ReadText(const XpString& key) {
    std::vector<std::wstring> chain;
    return ReadText(key, chain);
}

XpString CUiStringFile::ResolveInDictionary(const XpString& dictionaryPath, const XpString& item) {
    std::vector<std::wstring> chain;
    return Resolve(dictionaryPath, item, chain);
}

XpString CUiStringFile::ReadText(const XpString& key, std::vector<std::wstring>& chain) {
    // Key steps start with a slash and dictionary steps contain a newline, which keeps the two
    // kinds apart in the chain.
    if (!m_root || !Enter(L"/" + key.ToStd(), chain)) return XpString();
    XpIniElement* e = m_root->Find(key);
    XpString candidate;
    if (e && e->GetType() == XpIniType_Dict)
        candidate = StringValue(e->Find(L"Name"));
    else
        candidate = StringValue(e);
    // Must be tested before "::", which also matches this prefix.
    if (StartsWith(candidate, L"::/")) return ReadText(candidate.Mid(3), chain);
    if (StartsWith(candidate, L"::")) {
        const int slash = key.FindLast(L'/');
        // A top-level key has no section to search, so its text is returned with the "::" still on
        // it.
        if (slash < 0) return candidate;
        return Resolve(key.Left(slash), candidate.Mid(2), chain);
    }
    return candidate;
}

XpString CUiStringFile::Resolve(const XpString& dictionaryPath, const XpString& item,
                                std::vector<std::wstring>& chain) {
    if (!m_root || !Enter(dictionaryPath.ToStd() + L"\n" + item.ToStd(), chain)) return XpString();
    XpIniElement* d = m_root->Find(dictionaryPath);
    if (!d || d->GetType() != XpIniType_Dict) return XpString();
    const auto& entries = static_cast<XpIniDict*>(d)->GetEntries();
    auto it = entries.find(item.ToView());
    XpString candidate;
    if (it != entries.end() && it->second->GetType() == XpIniType_String)
        candidate = StringValue(it->second.get());
    else if (auto other = entries.find(std::wstring_view(L"Other")); other != entries.end())
        candidate = StringValue(other->second.get());
    return FollowReference(dictionaryPath, candidate, chain);
}

// A "::" name stays in the same dictionary, while "::/" restarts from the root.
XpString CUiStringFile::FollowReference(const XpString& dictionaryPath, const XpString& candidate,
                                        std::vector<std::wstring>& chain) {
    if (StartsWith(candidate, L"::/")) return ReadText(candidate.Mid(3), chain);
    if (StartsWith(candidate, L"::")) return Resolve(dictionaryPath, candidate.Mid(2), chain);
    return candidate;
}
