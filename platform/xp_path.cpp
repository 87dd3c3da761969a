/*
 * Splits and joins paths purely as text, without consulting the file system. SplitPath does the
 * work for GetDirectory, GetBaseName and GetExtension, each of which passes null for the parts it
 * does not want.
 */
#include "platform/xp_path.h"

// For "/" the result is empty, as nothing remains once the separator is removed.
XpString GetFileName(const XpString& path) {
    XpString p = RemoveTrailingSeparator(path);
    int slash = p.FindLast(kXpPathSeparator);
    if (slash < 0) return p;
    return p.Mid(slash + 1);
}

void SplitPath(const XpString& path, XpString* directory, XpString* baseName, XpString* extension) {
    // The length test keeps "/" whole, so its directory is "/" and not empty.
    XpString p = path.Length() > 1 ? RemoveTrailingSeparator(path) : path;
    int slash = p.FindLast(kXpPathSeparator);
    int dot = p.FindLast(L'.');
    if (dot <= slash) dot = -1; // a dot in a folder name is no extension
    int nameStart = slash + 1;
    // For "/a/b.tar.gz" the name starts at 3 and the dot is at 8, giving "b.tar" and ".gz".
    int nameEnd = dot >= 0 ? dot : p.Length();
    if (directory) *directory = p.Left(nameStart);
    if (baseName) *baseName = p.Mid(nameStart, nameEnd - nameStart);
    if (extension) *extension = dot >= 0 ? p.Mid(dot) : XpString();
}

XpString GetDirectory(const XpString& path) {
    XpString directory;
    SplitPath(path, &directory, nullptr, nullptr);
    return directory;
}

XpString GetBaseName(const XpString& path) {
    XpString baseName;
    SplitPath(path, nullptr, &baseName, nullptr);
    return baseName;
}

XpString GetExtension(const XpString& path) {
    XpString extension;
    SplitPath(path, nullptr, nullptr, &extension);
    return extension;
}

// "a/" and "/b" give "a/b". With an empty directory, "/b" becomes the relative "b".
XpString JoinPath(const XpString& directory, const XpString& name) {
    XpString result(directory);
    if (!directory.IsEmpty() && directory[directory.Length() - 1] != kXpPathSeparator)
        result += kXpPathSeparator;
    if (!name.IsEmpty() && name[0] == kXpPathSeparator)
        result += name.Mid(1);
    else
        result += name;
    return result;
}

XpString RemoveTrailingSeparator(const XpString& path) {
    if (!path.IsEmpty() && path[path.Length() - 1] == kXpPathSeparator)
        return path.Left(path.Length() - 1);
    return path;
}

XpString NormaliseKeyPath(const XpString& path) {
    XpString result(path);
    result.Replace(L"/", L"\\");
    return result;
}
