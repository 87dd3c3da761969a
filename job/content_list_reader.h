// Turns a content-information list into the export job's content items.
#pragma once

#include <functional>
#include <map>

#include "job/content_item.h"
#include "platform/xp_string.h"

class ContentInfoXml;

// Contents one run (and one list) may hold.
constexpr int kMaxContentsPerRun = 10000;

struct ContentListOptions {
    int photoSize = 1;           // the setting: 0 QVGA, 1 VGA, anything else original size
    bool photoSupported = true;  // the player takes photos
    bool videoSupported = false; // the player takes videos
    // The display aspect of a video's picture (any multiple of it serves);
    // false when it cannot be read. Null asks the movie reader.
    std::function<bool(const XpString& path, int& width, int& height)> videoPictureSize;
};

using ContentItems = std::map<int, ContentItem>;

// Reads the list from listPath (when not empty), then from listText (when not
// null; it replaces what the file gave). items is emptied first and gets one
// item per content, keyed from firstKey on. Returns 1 when the list was read,
// 0 when it cannot be used; *tooMany is 1 when it holds more than 10000 contents.
// Every file path of the list has its folder resolved (RealFilePath) before
// it is looked at.
int ReadContentList(const XpString& listPath, const wchar_t* listText, int firstKey,
                    const ContentListOptions& options, ContentItems& items, int* tooMany);

// The same for a list already in memory (the command line's files, handed
// over without an XML text, so that every byte of their names is kept).
int ReadContentDocument(ContentInfoXml& list, int firstKey, const ContentListOptions& options,
                        ContentItems& items, int* tooMany);

// A 16:9 picture (or aspect).
bool IsWidePicture(int width, int height);

// The path of an existing regular file with its folder resolved (links, "."
// and ".." of the folder) and its name as given: a link keeps its name and
// folder, its content is its target's. Empty when there is no regular file.
XpString RealFilePath(const XpString& path);
