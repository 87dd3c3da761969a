/*
 * Reads and builds a property list of groups, each holding content items with their file paths, on
 * top of the dictionary and array elements. Readers step down by index from group to content to
 * file and hand out pointers into the document, which keeps ownership, so a pointer lasts only
 * while its element stays in the tree. Writers go the same way: AddGroup, then AddContent with the
 * group it returned, then AppendFilePath or SetDuration with that content. Nested lists are made
 * with their parent, the top-level ones on first use.
 */
#include "plist/content_info_xml.h"

#include <memory>
#include <new>

#include "plist/xp_ini_array.h"

namespace {
constexpr const wchar_t* kGroupList = L"ContentsGroupList";
constexpr const wchar_t* kFolderList = L"FolderList";
constexpr const wchar_t* kContents = L"ContentsList";
constexpr const wchar_t* kFiles = L"Files";

XpIniArray* AsArray(XpIniElement* e) {
    // The type is checked before the cast, so a key holding another kind of element gives null
    // instead of a bad pointer.
    return e && e->GetType() == XpIniType_Array ? static_cast<XpIniArray*>(e) : nullptr;
}
XpIniDict* AsDict(XpIniElement* e) {
    return e && e->GetType() == XpIniType_Dict ? static_cast<XpIniDict*>(e) : nullptr;
}

XpIniElement* Child(XpIniElement* e, const wchar_t* key) {
    // Passes a null parent on as null, so callers can chain lookups and test only the last result.
    return e ? e->Find(key) : nullptr;
}

// A value of a content item; null when it is missing or the item has no file list.
XpIniElement* ContentValue(XpIniElement* content, const wchar_t* key) {
    // Child also covers a null content, so content->Find runs only on a real element. An empty
    // file list passes the test; only its presence counts.
    return Child(content, kFiles) ? content->Find(key) : nullptr;
}

// The array under key in dict, made when missing; null when key holds something else.
XpIniArray* ArrayOf(XpIniDict& dict, const wchar_t* key) {
    // AddNew refuses a key that exists, so it runs only when Find gives nothing. Later folders or
    // groups land in the same array.
    if (!dict.Find(key) && dict.AddNew(key, XpIniType_Array, 0) != XpOk) return nullptr;
    return AsArray(dict.Find(key));
}

// Appends a new dictionary to array; null on failure.
XpIniDict* AppendDict(XpIniArray* array) {
    if (!array) return nullptr;
    std::unique_ptr<XpIniDict> d(new (std::nothrow) XpIniDict());
    if (!d) return nullptr;
    // Taken before the move empties d. It stays good while the array grows, because the array
    // moves its owning pointers, not the dictionaries.
    XpIniDict* raw = d.get();
    if (array->Append(std::move(d)) != XpOk) return nullptr;
    return raw;
}

XpResult AddReal(XpIniDict& dict, const wchar_t* key, double value) {
    // AddNew carries only an integer or text, so the real is made first and gets its fraction from
    // SetReal.
    XpResult r = dict.AddNew(key, XpIniType_Real, 0);
    if (r != XpOk) return r;
    return dict.Find(key)->SetReal(value);
}
} // namespace

int ContentInfoXml::GroupCount() {
    XpIniElement* list = Find(kGroupList);
    return list ? list->Count() : -1;
}

XpIniElement* ContentInfoXml::GroupAt(int index) {
    XpIniElement* list = Find(kGroupList);
    return list ? list->At(index) : nullptr;
}

int ContentInfoXml::ContentCount(XpIniElement* group) {
    XpIniElement* list = Child(group, kContents);
    return list ? list->Count() : -1;
}

XpIniElement* ContentInfoXml::ContentAt(XpIniElement* group, int index) {
    XpIniElement* list = Child(group, kContents);
    return list ? list->At(index) : nullptr;
}

int ContentInfoXml::FileCount(XpIniElement* content) {
    XpIniElement* files = Child(content, kFiles);
    // A missing list counts as 0 here, while the group and content counts give -1.
    return files ? files->Count() : 0;
}

XpResult ContentInfoXml::GetFilePath(XpIniElement* content, int index, XpString* path) {
    XpIniElement* files = Child(content, kFiles);
    XpIniElement* file = files ? files->At(index) : nullptr;
    if (!file) return XpErr_PlistNotFound;
    return file->GetString(path);
}

XpResult ContentInfoXml::GetDateTimeOriginal(XpIniElement* content, XpDateTime* date) {
    XpIniElement* e = ContentValue(content, L"DateTimeOriginal");
    if (!e) return XpErr_PlistNotFound;
    double days = 0.0;
    const XpResult r = e->GetReal(&days);
    if (r != XpOk) return r;
    // Written only after a successful read; date may be null when the caller needs just the result
    // code.
    if (date) *date = XpDateTime::FromDays(days);
    return XpOk;
}

XpResult ContentInfoXml::GetContentType(XpIniElement* content, int32_t* type) {
    XpIniElement* e = ContentValue(content, L"ContentType");
    if (!e) return XpErr_PlistNotFound;
    int32_t value = 0;
    const XpResult r = e->GetInt32(&value);
    // Written even when the conversion fails, so the result code, not the value, tells whether the
    // type is usable.
    if (type) *type = value;
    return r;
}

XpResult ContentInfoXml::GetSelected(XpIniElement* content, bool* selected) {
    // Looked up directly, so Selected, like Duration, can be read from an item without Files.
    XpIniElement* e = Child(content, L"Selected");
    if (!e) return XpErr_PlistNotFound;
    uint8_t value = 0;
    const XpResult r = e->GetBool(&value);
    if (r == XpOk && selected) *selected = value != 0;
    return r;
}

XpResult ContentInfoXml::GetDuration(XpIniElement* content, double* seconds) {
    XpIniElement* e = Child(content, L"Duration");
    if (!e) return XpErr_PlistNotFound;
    return e->GetReal(seconds);
}

XpIniElement* ContentInfoXml::FindGroup(const wchar_t* name) {
    if (!name) return nullptr;
    // Without a group list this is -1 and the loop does not run. Groups with no readable GroupName
    // are passed over.
    const int groups = GroupCount();
    for (int i = 0; i < groups; ++i) {
        XpIniElement* group = GroupAt(i);
        XpString groupName;
        XpIniElement* e = Child(group, L"GroupName");
        if (e && e->GetString(&groupName) == XpOk && groupName == name) return group;
    }
    return nullptr;
}

XpResult ContentInfoXml::WriteHeader(const wchar_t* sourceApp, const wchar_t* importDirPath,
                                     const wchar_t* databaseId) {
    struct Entry {
        const wchar_t* key;
        const wchar_t* text;
    };
    const Entry entries[] = {{L"XMLFileType", kContentInfoFileType},
                             {L"SourceApp", sourceApp ? sourceApp : L""},
                             {L"ImportDirPath", importDirPath},
                             {L"DatabaseID", databaseId}};
    for (const Entry& e : entries) {
        if (!e.text) continue;
        // Makes the header rewritable: AddNew fails on a key already there. The result is ignored
        // because a missing key is normal on the first call.
        Remove(e.key);
        const XpResult r = AddNew(e.key, XpIniType_String, 0, e.text);
        if (r != XpOk) return r;
    }
    return XpOk;
}

XpResult ContentInfoXml::AddFolder(const wchar_t* path, int64_t parentId) {
    XpIniDict* folder = AppendDict(ArrayOf(*this, kFolderList));
    if (!folder) return XpErr_NoMemory;
    XpResult r = folder->AddNew(L"Path", XpIniType_String, 0, path ? path : L"");
    if (r == XpOk) r = folder->AddNew(L"ParentID", XpIniType_Int, parentId);
    return r;
}

XpIniElement* ContentInfoXml::AddGroup(const wchar_t* name) {
    XpIniDict* group = AppendDict(ArrayOf(*this, kGroupList));
    if (!group) return nullptr;
    // The empty ContentsList is needed at once, because AddContent looks it up and does not create
    // it.
    if (group->AddNew(L"GroupName", XpIniType_String, 0, name ? name : L"") != XpOk ||
        group->AddNew(kContents, XpIniType_Array, 0) != XpOk)
        return nullptr;
    return group;
}

XpIniElement* ContentInfoXml::AddContent(XpIniElement* group, int32_t contentType,
                                         const XpDateTime& dateTaken, bool selected) {
    // A null group, or one without a ContentsList array, passes through these helpers as null and
    // ends in the return below.
    XpIniDict* content = AppendDict(AsArray(Child(group, kContents)));
    if (!content) return nullptr;
    // Files is made before any path is known: AppendFilePath needs the array, and the date and
    // content type readers report not found without it.
    if (content->AddNew(L"Selected", XpIniType_Bool, selected ? 1 : 0) != XpOk ||
        content->AddNew(kFiles, XpIniType_Array, 0) != XpOk ||
        content->AddNew(L"ContentType", XpIniType_Int, contentType) != XpOk)
        return nullptr;
    if (dateTaken.IsValid() && AddReal(*content, L"DateTimeOriginal", dateTaken.GetDays()) != XpOk)
        return nullptr;
    return content;
}

XpResult ContentInfoXml::AppendFilePath(XpIniElement* content, const wchar_t* path) {
    XpIniArray* files = AsArray(Child(content, kFiles));
    if (!files) return XpErr_PlistNotFound;
    // Index -1 appends, so the first path added is read back at index 0, the second at 1.
    return files->InsertNew(-1, XpIniType_String, 0, path ? path : L"");
}

XpResult ContentInfoXml::SetDuration(XpIniElement* content, double seconds) {
    XpIniDict* dict = AsDict(content);
    if (!dict) return XpErr_PlistNotFound;
    // An existing Duration is changed in place, since adding the key again would be refused.
    if (XpIniElement* e = dict->Find(L"Duration")) return e->SetReal(seconds);
    return AddReal(*dict, L"Duration", seconds);
}
