/*
 * Stores text in counted blocks, a header with its characters right behind it, which copies share
 * until one of them is edited. An editing method checks whether its block is immortal or shared,
 * then either writes in place or builds a new block and swaps it in through Release and Adopt,
 * which keep m_rep and m_chars in step. Default-constructed strings share one empty block per
 * thread, found through a thread-local cache in front of a locked table, while null text uses a
 * static block that is not counted. Case mapping and formatting run under a UTF-8 locale of their
 * own where the system has one.
 */
#include "platform/xp_string.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <cwctype>
#include <locale.h>
#include <memory>
#include <new>
#include <thread>
#include <unordered_map>

#include "platform/xp_string_format.h"
#include "platform/xp_sync.h"

// Header of a text block. The length stays within the capacity, and chars[length] holds the
// terminator. The count covers the strings that hold the block and, for a thread's empty text, the
// table as well.
template <typename Ch> struct XpBasicString<Ch>::Rep {
    std::atomic<int> refs;
    int length;   // characters, without the terminator
    int capacity; // characters that fit, without the terminator
    // An immortal block is neither counted nor freed, and editing methods treat it as shared, so
    // they do not write to it.
    bool immortal;
    Ch* chars;
};

namespace {

template <typename Ch> using RepOf = typename XpBasicString<Ch>::Rep;

// Returns an empty, terminated block whose single reference belongs to the caller. Header and
// characters come from one allocation, so one operator delete frees both.
template <typename Ch> RepOf<Ch>* NewRep(size_t capacity) {
    // Keeps the length and the size in bytes within int. With a 4-byte wchar_t the largest
    // capacity is 536870911 - 64 = 536870847 characters; more throws before anything is allocated.
    if (capacity > static_cast<size_t>(INT_MAX / static_cast<int>(sizeof(Ch))) - 64)
        throw std::length_error("XpString too long");
    using Rep = RepOf<Ch>;
    void* block = ::operator new(sizeof(Rep) + (capacity + 1) * sizeof(Ch));
    Rep* rep = static_cast<Rep*>(block);
    rep->refs.store(1, std::memory_order_relaxed);
    rep->length = 0;
    rep->capacity = static_cast<int>(capacity);
    rep->immortal = false;
    // rep + 1 is the first byte behind the header, where the extra capacity + 1 characters were
    // reserved.
    rep->chars = reinterpret_cast<Ch*>(rep + 1);
    rep->chars[0] = Ch(0);
    return rep;
}

// Relaxed order is enough because the block is already kept alive by another reference while this
// one is added.
template <typename Ch> void AddRef(RepOf<Ch>* rep) {
    if (!rep->immortal) rep->refs.fetch_add(1, std::memory_order_relaxed);
}

// Whoever takes the count from 1 to 0 frees the block. The acquire and release order makes the
// other holders' earlier accesses finish before the memory goes.
template <typename Ch> void DropRef(RepOf<Ch>* rep) {
    if (rep->immortal) return;
    if (rep->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) ::operator delete(rep);
}

// The empty text of strings made from a null text; never freed.
template <typename Ch> RepOf<Ch>* NullTextRep() {
    static Ch zero = Ch(0);
    static RepOf<Ch> rep{{1}, 0, 0, true, &zero};
    return &rep;
}

// Process-wide table of every thread's empty string, created on first use and
// never freed: a thread still running while the process exits may use it.
template <typename Ch> struct EmptyTable {
    // Guards reps, which threads enter on their first empty string and leave when they end.
    XpCriticalSection lock;
    // Each entry owns one reference to its block, so the block outlives the strings that come and
    // go on that thread.
    std::unordered_map<std::thread::id, RepOf<Ch>*> reps;

    static EmptyTable& Get() {
        static EmptyTable* table = new EmptyTable;
        return *table;
    }
};

// Per-thread cache of the table entry, so that a default construction takes
// no lock after the first one; the entry leaves the table when the thread ends.
enum class CacheState : unsigned char { Unset, Set, Gone };

// The pointer is borrowed: the reference behind it belongs to the table. The state goes from Unset
// to Set on first use and to Gone when the thread's cleanup runs.
template <typename Ch> struct ThreadCache {
    RepOf<Ch>* rep = nullptr;
    CacheState state = CacheState::Unset;
};
// Having no destructor, the cache can still be read by other thread-local destructors that run
// after the cleanup.
template <typename Ch> thread_local ThreadCache<Ch> t_cache; // trivially destructible

// Runs at thread end and gives up the table's reference. Strings that still hold the block,
// perhaps handed to another thread, keep it alive through their own references.
template <typename Ch> struct ThreadCleanup {
    bool armed = false;
    ~ThreadCleanup() {
        ThreadCache<Ch>& cache = t_cache<Ch>;
        // Set first, so that a string built later in the thread's shutdown gets the static empty
        // text and does not enter the table again.
        cache.state = CacheState::Gone;
        if (!armed) return;
        EmptyTable<Ch>& table = EmptyTable<Ch>::Get();
        XpLockGuard guard(table.lock);
        auto it = table.reps.find(std::this_thread::get_id());
        if (it != table.reps.end()) {
            DropRef<Ch>(it->second);
            table.reps.erase(it);
        }
        cache.rep = nullptr;
    }
};
template <typename Ch> thread_local ThreadCleanup<Ch> t_cleanup;

// Returns the calling thread's empty string with a reference added.
template <typename Ch> RepOf<Ch>* ThreadEmptyRep() {
    ThreadCache<Ch>& cache = t_cache<Ch>;
    if (cache.state == CacheState::Set) {
        AddRef<Ch>(cache.rep);
        return cache.rep;
    }
    // The static text needs no AddRef here, since immortal blocks are not counted.
    if (cache.state == CacheState::Gone) return NullTextRep<Ch>();
    EmptyTable<Ch>& table = EmptyTable<Ch>::Get();
    RepOf<Ch>* rep;
    {
        XpLockGuard guard(table.lock);
        auto [it, inserted] = table.reps.try_emplace(std::this_thread::get_id(), nullptr);
        if (inserted) it->second = NewRep<Ch>(0); // the table's reference
        rep = it->second;
    }
    // Using t_cleanup here is what makes the thread construct it and register its destructor;
    // otherwise the entry would stay in the table after the thread ended.
    t_cleanup<Ch>.armed = true;
    cache.rep = rep;
    cache.state = CacheState::Set;
    // The count starts at 1 for the table and becomes 2 here. While the table holds its reference
    // the block therefore reads as shared, and a string that is edited moves off it.
    AddRef<Ch>(rep);
    return rep;
}

template <typename Ch> size_t TextLength(const Ch* text) {
    if (!text) return 0;
    if constexpr (std::is_same_v<Ch, wchar_t>)
        return std::wcslen(text);
    else
        return std::strlen(text);
}

// Case rules of the system, independent of the process locale.
locale_t CaseLocale() {
    // Built once on first use and kept for the rest of the process. Plain C stands in where
    // C.UTF-8 is not installed.
    static locale_t loc = [] {
        locale_t l = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
        if (!l) l = newlocale(LC_CTYPE_MASK, "C", static_cast<locale_t>(0));
        return l;
    }();
    return loc;
}

// Only if neither locale could be created does the process locale decide, through the plain
// towlower.
wchar_t FoldLower(wchar_t c) {
    locale_t loc = CaseLocale();
    return loc ? static_cast<wchar_t>(towlower_l(static_cast<wint_t>(c), loc))
               : static_cast<wchar_t>(towlower(static_cast<wint_t>(c)));
}

wchar_t FoldUpper(wchar_t c) {
    locale_t loc = CaseLocale();
    return loc ? static_cast<wchar_t>(towupper_l(static_cast<wint_t>(c), loc))
               : static_cast<wchar_t>(towupper(static_cast<wint_t>(c)));
}

// Compares folded characters first and lengths last: "abc" against "ABCD" agrees over three
// characters and gives -1 because it is shorter.
int CompareWideNoCase(std::wstring_view a, std::wstring_view b) {
    size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        wchar_t x = FoldLower(a[i]), y = FoldLower(b[i]);
        if (x != y) return x < y ? -1 : 1;
    }
    if (a.size() == b.size()) return 0;
    return a.size() < b.size() ? -1 : 1;
}

// Growth of the format buffer: 256, 512, 1024, 1536, ... in steps of 512.
// Past 64 Ki characters the buffer doubles, so that a long output does not
// cost thousands of passes; nothing above 16 Mi characters is attempted.
constexpr size_t kFormatFirst = 256;
constexpr size_t kFormatStep = 512;
constexpr size_t kFormatLinearLimit = 64 * 1024;
// This size includes the terminator, so the longest output is 16777215 characters.
constexpr size_t kFormatMax = 16 * 1024 * 1024;

// Sizes run 256, 512, 1024 and so on to 65536, then 131072. Doubling from there lands exactly on
// kFormatMax.
size_t NextFormatBuffer(size_t current) {
    if (current < kFormatStep) return kFormatStep;
    if (current < kFormatLinearLimit) return current + kFormatStep;
    return current * 2;
}

// Formats with numbers in the C locale and narrow/wide conversions in UTF-8,
// whatever the process locale is.
class FormatLocaleScope {
public:
    // uselocale switches only the calling thread and returns its previous locale, which the
    // destructor puts back. Other threads keep their number format.
    FormatLocaleScope() {
        static locale_t loc = [] {
            locale_t l = newlocale(LC_ALL_MASK, "C.UTF-8", static_cast<locale_t>(0));
            if (!l) l = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
            return l;
        }();
        m_old = loc ? uselocale(loc) : static_cast<locale_t>(0);
    }
    ~FormatLocaleScope() {
        if (m_old) uselocale(m_old);
    }

private:
    // Zero when no locale could be created; nothing was switched then and nothing is restored.
    locale_t m_old;
};

// Formats into a new representation; null when the format is bad or the
// output would pass the limit.
template <typename Ch> RepOf<Ch>* FormatToRep(const Ch* format, va_list args) {
    if (!format) return nullptr;
    FormatLocaleScope localeScope;
    if constexpr (std::is_same_v<Ch, wchar_t>) {
        std::wstring text;
        // One less than the buffer limit, to leave room for the terminator.
        if (!XpFormatWide(format, args, kFormatMax - 1, &text)) return nullptr;
        size_t size = kFormatFirst;
        // Rounds the block up to a growth step: 300 characters pass 256 and take size 512, which
        // is capacity 511.
        while (size <= text.size())
            size = NextFormatBuffer(size);
        RepOf<Ch>* rep = NewRep<Ch>(size - 1);
        std::wmemcpy(rep->chars, text.data(), text.size());
        rep->length = static_cast<int>(text.size());
        rep->chars[text.size()] = 0;
        return rep;
    } else {
        // A va_list can be walked only once, so the measuring pass and the writing pass each get
        // their own copy.
        va_list copy;
        va_copy(copy, args);
        int needed = std::vsnprintf(nullptr, 0, format, copy);
        va_end(copy);
        if (needed < 0) return nullptr;
        size_t size = kFormatFirst;
        while (size <= static_cast<size_t>(needed)) {
            size = NextFormatBuffer(size);
            if (size > kFormatMax) return nullptr;
        }
        RepOf<Ch>* rep = NewRep<Ch>(size - 1);
        va_copy(copy, args);
        int written = std::vsnprintf(rep->chars, size, format, copy);
        va_end(copy);
        // If the second pass fails or needs more room than was measured, the result is dropped. No
        // string holds the block yet, so it is deleted directly.
        if (written < 0 || static_cast<size_t>(written) >= size) {
            ::operator delete(rep);
            return nullptr;
        }
        rep->length = written;
        return rep;
    }
}

} // namespace

template <typename Ch> XpBasicString<Ch>::XpBasicString() : m_rep(nullptr), m_chars(nullptr) {
    Adopt(ThreadEmptyRep<Ch>());
}

template <typename Ch>
XpBasicString<Ch>::XpBasicString(const Ch* text) : m_rep(nullptr), m_chars(nullptr) {
    // Null text takes the static block without touching the thread's table.
    if (!text) {
        Adopt(NullTextRep<Ch>());
        return;
    }
    // Assign reads the current block, so a valid one has to be in place before it is called.
    Adopt(ThreadEmptyRep<Ch>());
    Assign(View(text, TextLength(text)));
}

// The length is taken as given: the text may contain zero characters and needs no terminator.
template <typename Ch>
XpBasicString<Ch>::XpBasicString(const Ch* text, size_t length) : m_rep(nullptr), m_chars(nullptr) {
    if (!text) {
        Adopt(NullTextRep<Ch>());
        return;
    }
    Adopt(ThreadEmptyRep<Ch>());
    Assign(View(text, length));
}

template <typename Ch>
XpBasicString<Ch>::XpBasicString(View text) : m_rep(nullptr), m_chars(nullptr) {
    Adopt(ThreadEmptyRep<Ch>());
    Assign(text);
}

template <typename Ch>
XpBasicString<Ch>::XpBasicString(const XpBasicString& other) : m_rep(nullptr), m_chars(nullptr) {
    AddRef<Ch>(other.m_rep);
    Adopt(other.m_rep);
}

template <typename Ch>
XpBasicString<Ch>::XpBasicString(XpBasicString&& other) noexcept
    : m_rep(other.m_rep), m_chars(other.m_chars) {
    // The moved-from string keeps a valid, empty value.
    other.m_rep = NullTextRep<Ch>();
    // The cached pointer has to follow m_rep, or the moved-from string would still point at
    // characters it no longer holds.
    other.m_chars = other.m_rep->chars;
}

template <typename Ch> XpBasicString<Ch>::~XpBasicString() {
    Release();
}

template <typename Ch> XpBasicString<Ch>& XpBasicString<Ch>::operator=(const XpBasicString& other) {
    // Strings that already share a block, self-assignment included, have nothing to do.
    if (m_rep != other.m_rep) {
        AddRef<Ch>(other.m_rep);
        Release();
        Adopt(other.m_rep);
    }
    return *this;
}

// Swapping needs no counting. The old text of this string lives on in other until that is changed
// or destroyed.
template <typename Ch>
XpBasicString<Ch>& XpBasicString<Ch>::operator=(XpBasicString&& other) noexcept {
    if (this != &other) {
        std::swap(m_rep, other.m_rep);
        std::swap(m_chars, other.m_chars);
    }
    return *this;
}

// Takes over a reference the caller already holds and adds none. The previous block must have been
// released before, or its reference is lost.
template <typename Ch> void XpBasicString<Ch>::Adopt(Rep* rep) {
    m_rep = rep;
    m_chars = rep->chars;
}

// Leaves the string without a block. Adopt has to follow before any method that reads the length;
// only the destructor can stop here.
template <typename Ch> void XpBasicString<Ch>::Release() {
    if (m_rep) DropRef<Ch>(m_rep);
    m_rep = nullptr;
    m_chars = nullptr;
}

template <typename Ch> int XpBasicString<Ch>::Length() const {
    return m_rep->length;
}

template <typename Ch> int XpBasicString<Ch>::Capacity() const {
    return m_rep->capacity;
}

// Makes the representation this string's own with room for minCapacity
// characters, keeping the contents.
template <typename Ch> void XpBasicString<Ch>::MakeUnique(size_t minCapacity) {
    // The acquire load pairs with the release in DropRef: once the count reads 1, the former
    // sharers are done with the block and it can be written. minCapacity must not be below the
    // current length, because the whole text is copied.
    bool shared = m_rep->immortal || m_rep->refs.load(std::memory_order_acquire) > 1;
    if (!shared && static_cast<size_t>(m_rep->capacity) >= minCapacity) return;
    size_t capacity = minCapacity;
    // Only a block of its own doubles, on the view that it is growing; a copy made to stop sharing
    // gets just what was asked for.
    if (!shared) capacity = std::max(capacity, static_cast<size_t>(m_rep->capacity) * 2);
    Rep* rep = NewRep<Ch>(capacity);
    // The extra character is the terminator.
    std::memcpy(rep->chars, m_rep->chars, (static_cast<size_t>(m_rep->length) + 1) * sizeof(Ch));
    rep->length = m_rep->length;
    Release();
    Adopt(rep);
}

// Null becomes an empty view, so assigning null clears the string.
template <typename Ch> XpBasicString<Ch>& XpBasicString<Ch>::Assign(const Ch* text) {
    return Assign(View(text ? text : static_cast<const Ch*>(nullptr), TextLength(text)));
}

template <typename Ch> XpBasicString<Ch>& XpBasicString<Ch>::Assign(View text) {
    bool shared = m_rep->immortal || m_rep->refs.load(std::memory_order_acquire) > 1;
    // Going back to the thread's empty block avoids allocating one for no text. A block held alone
    // falls through instead and keeps its capacity when cleared.
    if (text.empty() && shared) {
        Release();
        Adopt(ThreadEmptyRep<Ch>());
        return *this;
    }
    if (!shared && static_cast<size_t>(m_rep->capacity) >= text.size()) {
        // memmove, since text may be a part of this very string.
        if (!text.empty()) std::memmove(m_rep->chars, text.data(), text.size() * sizeof(Ch));
    } else {
        // Copied before the old contents go: text may point into them.
        Rep* rep = NewRep<Ch>(text.size());
        std::memcpy(rep->chars, text.data(), text.size() * sizeof(Ch));
        Release();
        Adopt(rep);
    }
    m_rep->length = static_cast<int>(text.size());
    m_rep->chars[text.size()] = Ch(0);
    return *this;
}

template <typename Ch> XpBasicString<Ch>& XpBasicString<Ch>::Append(const Ch* text) {
    if (!text) return *this;
    return Append(View(text, TextLength(text)));
}

// Adds text at the end, in place when the block is unshared and has room. Appending the string to
// itself works on both paths.
template <typename Ch> XpBasicString<Ch>& XpBasicString<Ch>::Append(View text) {
    if (text.empty()) return *this;
    size_t length = static_cast<size_t>(m_rep->length);
    size_t total = length + text.size();
    bool shared = m_rep->immortal || m_rep->refs.load(std::memory_order_acquire) > 1;
    if (!shared && static_cast<size_t>(m_rep->capacity) >= total) {
        std::memmove(m_rep->chars + length, text.data(), text.size() * sizeof(Ch));
    } else {
        // An unshared block of capacity 10 that needs 11 grows to 20, so repeated appends do not
        // reallocate each time. A shared one is copied at exactly the needed size.
        size_t capacity =
            shared ? total : std::max(total, static_cast<size_t>(m_rep->capacity) * 2);
        Rep* rep = NewRep<Ch>(capacity);
        std::memcpy(rep->chars, m_rep->chars, length * sizeof(Ch));
        std::memcpy(rep->chars + length, text.data(), text.size() * sizeof(Ch));
        // Released only after both copies, because text may lie in the old block.
        Release();
        Adopt(rep);
    }
    m_rep->length = static_cast<int>(total);
    m_rep->chars[total] = Ch(0);
    return *this;
}

template <typename Ch> XpBasicString<Ch>& XpBasicString<Ch>::Append(Ch c) {
    return Append(View(&c, 1));
}

// An index outside the text is ignored, so the terminator cannot be overwritten. A shared block is
// copied first, and the other strings keep their text.
template <typename Ch> void XpBasicString<Ch>::SetAt(int i, Ch c) {
    if (i < 0 || i >= Length()) return;
    MakeUnique(static_cast<size_t>(Length()));
    m_rep->chars[i] = c;
}

// A negative start searches from the beginning; a start at or past the end finds nothing.
template <typename Ch> int XpBasicString<Ch>::Find(Ch c, int start) const {
    if (start < 0) start = 0;
    View view = ToView();
    if (static_cast<size_t>(start) >= view.size()) return -1;
    size_t at = view.find(c, static_cast<size_t>(start));
    return at == View::npos ? -1 : static_cast<int>(at);
}

template <typename Ch> int XpBasicString<Ch>::Find(const Ch* text, int start) const {
    if (start < 0) start = 0;
    View view = ToView();
    // Unlike the search for a character, start may equal the length: an empty or null needle is
    // found there, so searching "abc" for "" from 3 gives 3.
    if (static_cast<size_t>(start) > view.size()) return -1;
    View needle(text ? text : m_chars, TextLength(text));
    size_t at = view.find(needle, static_cast<size_t>(start));
    return at == View::npos ? -1 : static_cast<int>(at);
}

template <typename Ch> int XpBasicString<Ch>::FindLast(Ch c) const {
    size_t at = ToView().rfind(c);
    return at == View::npos ? -1 : static_cast<int>(at);
}

template <typename Ch> int XpBasicString<Ch>::Compare(const Ch* text) const {
    // Null compares as empty text. The view needs some valid pointer, and the string's own
    // terminator serves.
    View other(text ? text : m_chars + Length(), TextLength(text));
    int r = ToView().compare(other);
    return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

template <typename Ch> int XpBasicString<Ch>::CompareNoCase(const Ch* text) const {
    if constexpr (std::is_same_v<Ch, wchar_t>) {
        return CompareWideNoCase(ToView(), std::wstring_view(text ? text : L"", TextLength(text)));
    } else {
        // Narrow text is widened first so that letters of several bytes fold as one character.
        return CompareWideNoCase(FromUtf8(ToView()), FromUtf8(std::string_view(text ? text : "")));
    }
}

// Asking for the whole length or more returns a copy that shares the block; zero or less gives the
// empty string.
template <typename Ch> XpBasicString<Ch> XpBasicString<Ch>::Left(int n) const {
    if (n >= Length()) return *this;
    if (n <= 0) return XpBasicString();
    return XpBasicString(m_chars, static_cast<size_t>(n));
}

// Has the same limits as Left, counted from the end.
template <typename Ch> XpBasicString<Ch> XpBasicString<Ch>::Right(int n) const {
    if (n >= Length()) return *this;
    if (n <= 0) return XpBasicString();
    return XpBasicString(m_chars + (Length() - n), static_cast<size_t>(n));
}

template <typename Ch> XpBasicString<Ch> XpBasicString<Ch>::Mid(int start, int count) const {
    // Computed in 64 bits: start may be any int.
    long long rightCount = static_cast<long long>(Length()) - start;
    // Only the upper end needs a clamp, since the smallest value, 0 - INT_MAX, still fits. Mid(2,
    // 3) of "abcdef" takes the right 4, "cdef", then the left 3, "cde". A negative start keeps the
    // whole text, and one past the end gives an empty result.
    int n = rightCount > INT_MAX ? INT_MAX : static_cast<int>(rightCount);
    return Right(n).Left(count);
}

// Case mapping works on code points, so the narrow string goes through wide.
template <typename Ch>
XpBasicString<Ch> MapCase(const XpBasicString<Ch>& text, wchar_t (*map)(wchar_t)) {
    // Each code point maps to exactly one other, so a wide result keeps its length, while a narrow
    // one may change its number of bytes.
    if constexpr (std::is_same_v<Ch, wchar_t>) {
        std::wstring s = text.ToStd();
        for (auto& c : s)
            c = map(c);
        return XpBasicString<Ch>(s);
    } else {
        std::wstring s = FromUtf8(text.ToView());
        for (auto& c : s)
            c = map(c);
        return XpBasicString<Ch>(ToUtf8(s));
    }
}

template <typename Ch> XpBasicString<Ch> XpBasicString<Ch>::ToUpper() const {
    return MapCase(*this, FoldUpper);
}

template <typename Ch> XpBasicString<Ch> XpBasicString<Ch>::ToLower() const {
    return MapCase(*this, FoldLower);
}

template <typename Ch> bool XpBasicString<Ch>::Format(const Ch* format, ...) {
    va_list args;
    va_start(args, format);
    bool ok = FormatV(format, args);
    va_end(args);
    return ok;
}

template <typename Ch> bool XpBasicString<Ch>::AppendFormat(const Ch* format, ...) {
    va_list args;
    va_start(args, format);
    bool ok = AppendFormatV(format, args);
    va_end(args);
    return ok;
}

// The new text is complete before the old block is released, so an argument may point into this
// string, as in s.Format(L"%ls!", s.Data()).
template <typename Ch> bool XpBasicString<Ch>::FormatV(const Ch* format, va_list args) {
    Rep* rep = FormatToRep<Ch>(format, args);
    if (!rep) {
        Clear();
        return false;
    }
    Release();
    Adopt(rep);
    return true;
}

template <typename Ch> bool XpBasicString<Ch>::AppendFormatV(const Ch* format, va_list args) {
    Rep* rep = FormatToRep<Ch>(format, args);
    if (!rep) return false;
    // Append copies the characters out. The temporary block is not adopted by any string, so it is
    // freed without counting.
    Append(View(rep->chars, static_cast<size_t>(rep->length)));
    ::operator delete(rep);
    return true;
}

template <typename Ch> int XpBasicString<Ch>::Replace(const Ch* oldText, const Ch* newText) {
    size_t oldLength = TextLength(oldText);
    // A null or empty search text matches nothing; without this exit the loop would find it at the
    // same place forever.
    if (oldLength == 0) return 0;
    View view = ToView();
    View oldView(oldText, oldLength);
    View newView(newText ? newText : m_chars + Length(), TextLength(newText));
    // Built apart from the string because view, and possibly both arguments, point into its block.
    std::basic_string<Ch> result;
    int count = 0;
    size_t from = 0;
    // The search goes on behind the match in the old text, so inserted text is not searched again:
    // "a" to "aa" turns "aba" into "aabaa" and returns 2.
    for (size_t at = view.find(oldView); at != View::npos; at = view.find(oldView, from)) {
        result.append(view.substr(from, at - from));
        result.append(newView);
        from = at + oldLength;
        ++count;
    }
    // Without a match the block is left as it is, still shared if it was.
    if (count == 0) return 0;
    result.append(view.substr(from));
    Assign(View(result));
    return count;
}

// On the narrow string the result is a copy that shares the block.
template <typename Ch> XpBasicString<char> XpBasicString<Ch>::ToNarrow() const {
    if constexpr (std::is_same_v<Ch, wchar_t>)
        return XpBasicString<char>(ToUtf8(ToView()));
    else
        return XpBasicString<char>(*this);
}

template <typename Ch> XpBasicString<Ch> XpBasicString<Ch>::FromNarrow(const char* text) {
    // Caught here because the conversion below builds a view, which must not be made from a null
    // pointer.
    if (!text) return XpBasicString(static_cast<const Ch*>(nullptr));
    if constexpr (std::is_same_v<Ch, wchar_t>)
        return XpBasicString(FromUtf8(text));
    else
        return XpBasicString(text);
}

// The members are defined in this file only, so these two character types are the ones that other
// files can link against.
template class XpBasicString<wchar_t>;
template class XpBasicString<char>;

XpStringA ToNarrow(const XpString& s) {
    return s.ToNarrow();
}

XpString FromNarrow(const char* text) {
    return XpString::FromNarrow(text);
}

// Takes its length from the view, so zero characters inside the text are converted too.
XpString FromNarrow(std::string_view text) {
    return XpString(FromUtf8(text));
}
