// Names of the files on the player.
#pragma once

#include <functional>

#include "platform/xp_string.h"

// The player's file system limits a name to 22 characters.
constexpr int kMaxPlayerNameLength = 22;
constexpr int kCutPlayerNameLength = 16;
constexpr int kMaxPlayerFolderNameLength = 100;
constexpr int kMaxPlayerPathLength = 255;
// The plain name and the numbered names (1) .. (9999).
constexpr int kNameCandidates = 10000;

enum class SendKind { Photo = 0, Video = 1, Other = 2 };

// Photo: an existing file named .JPG, .JPE or .JPEG; video: an existing file
// of a movie format (by its name); anything else cannot be sent.
SendKind SendKindOf(const XpString& path, const std::function<bool(const XpString&)>& isMovieName);

// The name a source file gets on the player: cleaned of what a FAT player
// refuses as folder names are (SanitizeFolderName on the stem, "_" when
// nothing is left); photos keep .JPG in any case and
// turn .JPE/.JPEG into .JPG, videos end in .WMV; a name longer than 22
// characters keeps its first 16 and the extension.
XpString PlayerFileName(const XpString& sourceName, SendKind kind);

// Appends "(n)" when text is not empty and 1 <= n <= 10000.
bool AppendCounter(XpString& text, int n);
