/*
 * Turns the contents of a list into keyed items, each with a checked source file or marked
 * invalid. ReadContentList loads the document and ReadContentDocument walks its groups; for each
 * content ChooseFile picks a file and Classify decides whether and how it is sent. An unusable
 * file costs only its own item, while a list whose structure cannot be read makes the whole read
 * return 0.
 */
#include "job/content_list_reader.h"

#include <sys/stat.h>

#include <climits>
#include <cstdlib>
#include <memory>
#include <string>

#include "imaging/format_checker.h"
#include "job/destination_name.h"
#include "job/movie_kinds.h"
#include "job/movie_picture_size.h"
#include "platform/xp_path.h"
#include "plist/content_info_xml.h"

namespace {
// The listed path with its folder resolved (links, "." and ".." of the folder
// gone) and its name kept as listed: a link keeps its own name and folder, and
// its content is that of the file it leads to, which must be a regular file.
XpString ResolveRegularFile(const XpString& path, int64_t* size) {
    if (path.IsEmpty()) return XpString();
    const std::string listed = ToUtf8(path.ToView());
    const size_t slash = listed.rfind('/');
    const std::string name = slash == std::string::npos ? listed : listed.substr(slash + 1);
    if (name.empty() || name == "." || name == "..") return XpString();
    const std::string folder =
        slash == std::string::npos ? "." : (slash == 0 ? "/" : listed.substr(0, slash));
    // Only the folder goes through realpath; resolving the whole path would replace a link's name
    // with its target's. A bare "a.jpg" is looked up in ".", and "/a.jpg" in "/".
    std::unique_ptr<char, decltype(&std::free)> real(::realpath(folder.c_str(), nullptr),
                                                     &std::free);
    if (!real) return XpString();
    const std::string realFolder = real.get();
    const std::string full = realFolder == "/" ? "/" + name : realFolder + "/" + name;
    struct stat st {};
    // stat follows links, so type and size are the target's; a dangling link or a folder gives the
    // empty path.
    if (::stat(full.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return XpString();
    if (size) *size = static_cast<int64_t>(st.st_size);
    return FromUtf8(full);
}

struct ChosenFile {
    XpString path; // its folder resolved, its name as listed
    int64_t size = -1;
};

// The first file of the content that exists and is of the content's kind.
bool ChooseFile(ContentInfoXml& doc, XpIniElement* content, XpFileFormat kind, ChosenFile& out) {
    const int files = doc.FileCount(content);
    for (int k = 0; k < files; ++k) {
        XpString listed;
        if (doc.GetFilePath(content, k, &listed) != XpOk || listed.IsEmpty()) continue;
        int64_t size = -1;
        const XpString real = ResolveRegularFile(listed, &size);
        // The detected format must equal the listed type, otherwise the next path gets its turn:
        // with a missing first file and a matching second, the second is taken.
        if (real.IsEmpty() || XpFormatChecker::DetectFormat(real) != kind) continue;
        out.path = real;
        out.size = size;
        return true;
    }
    return false;
}

// Fills the item from the chosen file, or marks it invalid when the file is
// not of a kind the player takes.
void Classify(ContentItem& item, const ChosenFile& file, const ContentListOptions& options,
              CMoviePictureShape& shapes) {
    const SendKind kind = SendKindOf(file.path, IsMovieName);
    const bool photo = kind == SendKind::Photo;
    const bool video = kind == SendKind::Video;
    if ((!photo && !video) || (photo && !options.photoSupported) ||
        (video && !options.videoSupported)) {
        // Returning here leaves sourcePath empty; the item still goes into the list under its key.
        item.invalid = 1;
        return;
    }
    item.sourcePath = file.path;
    item.fileSize = file.size;
    SplitPath(file.path, nullptr, &item.stem);
    item.isVideo = video ? 1 : 0;
    // The conditional applies to the whole or-chain: videos and photos of size 0 or 1 get 1, a
    // photo kept at its original size gets 0.
    item.usePrepared = video || options.photoSize == 0 || options.photoSize == 1 ? 1 : 0;
    if (video) {
        int width = 0, height = 0;
        const bool known = options.videoPictureSize
                               ? options.videoPictureSize(file.path, width, height)
                               : shapes.Read(file.path, width, height);
        item.wide = known && IsWidePicture(width, height) ? 1 : 0;
    }
}

// Contents over all groups; -1 when a group cannot be fetched.
int64_t CountContents(ContentInfoXml& doc) {
    int64_t sum = 0;
    const int groups = doc.GroupCount();
    for (int i = 0; i < groups; ++i) {
        XpIniElement* group = doc.GroupAt(i);
        if (!group) return -1;
        const int n = doc.ContentCount(group);
        if (n > 0) sum += n;
    }
    return sum;
}
} // namespace

bool IsWidePicture(int width, int height) {
    // Cross-multiplied to stay exact: 1920x1080 gives 17280 on both sides, while 1366x768 gives
    // 12294 against 12288 and is not wide. Widening first keeps large sizes from overflowing.
    return width > 0 && height > 0 &&
           static_cast<int64_t>(width) * 9 == static_cast<int64_t>(height) * 16;
}

XpString RealFilePath(const XpString& path) {
    return ResolveRegularFile(path, nullptr);
}

int ReadContentList(const XpString& listPath, const wchar_t* listText, int firstKey,
                    const ContentListOptions& options, ContentItems& items, int* tooMany) {
    if (tooMany) *tooMany = 0;
    if (listPath.IsEmpty() && !listText) return 0;
    items.clear();

    auto doc = std::make_unique<ContentInfoXml>();
    if (!listPath.IsEmpty() && doc->Load(listPath) != XpOk) return 0;
    if (listText && doc->LoadFromText(listText) != XpOk) return 0;
    return ReadContentDocument(*doc, firstKey, options, items, tooMany);
}

int ReadContentDocument(ContentInfoXml& list, int firstKey, const ContentListOptions& options,
                        ContentItems& items, int* tooMany) {
    if (tooMany) *tooMany = 0;
    items.clear();
    ContentInfoXml* doc = &list;
    // Counted before any listed file is looked at, so an oversized list is refused early; 10000
    // contents pass, 10001 do not.
    const int64_t total = CountContents(*doc);
    if (total < 0) return 0;
    if (total > kMaxContentsPerRun) {
        if (tooMany) *tooMany = 1;
        return 0;
    }

    const int groups = doc->GroupCount();
    // No groups counts as a successful read without items, which DecideIntake answers with
    // NothingUsable.
    if (groups < 1) return 1;
    // Collected aside, so that a return of 0 halfway through leaves items empty.
    ContentItems read;
    CMoviePictureShape shapes;
    int key = firstKey;
    for (int i = 0; i < groups; ++i) {
        XpIniElement* group = doc->GroupAt(i);
        if (!group) return 0;
        const int contents = doc->ContentCount(group);
        for (int j = 0; j < contents; ++j) {
            XpIniElement* content = doc->ContentAt(group, j);
            if (!content) return 0;
            ContentItem item;
            XpDateTime date;
            if (doc->GetDateTimeOriginal(content, &date) == XpOk && date.IsValid())
                item.dateTaken = date;
            int32_t type = 0;
            // Without a type no file can be matched, so the whole list is rejected; a missing date
            // merely leaves dateTaken at its default.
            if (doc->GetContentType(content, &type) != XpOk) return 0;
            // Invalid contents use up a key too: from firstKey 5, three contents become 5, 6 and 7
            // whatever their files are.
            item.key = key++;
            ChosenFile file;
            if (!ChooseFile(*doc, content, static_cast<XpFileFormat>(type), file))
                item.invalid = 1;
            else
                Classify(item, file, options, shapes);
            read.emplace(item.key, std::move(item));
        }
    }
    items = std::move(read);
    return 1;
}
