/*
 * Turns errno numbers into XpResult codes through one switch table per kind of call, because the
 * same number means different things in different places. ENOENT is a missing file in the general
 * table, but a missing folder when a directory is created. The functions keep no state, so a
 * caller passes errno on before another system call changes it. Only the directory table looks at
 * the disk, and only for numbers it does not list.
 */
#include "platform/xp_error_map.h"

#include <cerrno>
#include <string>
#include <sys/stat.h>

XpResult XpMapErrno(int err) {
    switch (err) {
    case 0:
        return XpOk;
    case ENOENT:
        return XpErr_FileNotFound;
    case ENOTDIR:
        return XpErr_PathNotFound;
    case EMFILE:
    case ENFILE:
        return XpErr_TooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EROFS:
    case ETXTBSY:
        return XpErr_AccessDenied;
    case ENOMEM:
        return XpErr_NoMemory;
    case ENXIO:
    case ENODEV:
        return XpErr_DeviceNotReady;
    case ENOSPC:
    case EDQUOT:
        return XpErr_DiskFull;
    case EEXIST:
        return XpErr_AlreadyExists;
    case ENOTEMPTY:
        return XpErr_DirectoryNotEmpty;
    default:
        return XpErr_Failed;
    }
}

XpResult XpMapCreateFileErrno(int err) {
    switch (err) {
    case 0:
        return XpOk;
    case EACCES:
        return XpErr_AccessDenied;
    case EEXIST:
        return XpErr_AlreadyExists;
    case EINVAL:
        return XpErr_InvalidArgument;
    case EMFILE:
        return XpErr_TooManyOpenFiles;
    default:
        return XpErr_FileFailed;
    }
}

// Call it only after a failed open: 0 has no case here and would come back as XpErr_CannotWrite.
XpResult XpMapOpenForWritingErrno(int err) {
    switch (err) {
    case ENOENT:
    case ENOTDIR:
        return XpErr_CannotWrite; // the directory is missing
    case EACCES:
    case EPERM:
    case EROFS:
    case ETXTBSY:
        return XpErr_AccessDenied;
    case EEXIST:
        return XpErr_AlreadyExists;
    case EISDIR:
        return XpErr_NotOpen;
    case EINVAL:
    case ENAMETOOLONG:
        return XpErr_InvalidArgument;
    case EMFILE:
    case ENFILE:
        return XpErr_TooManyOpenFiles;
    case ENOSPC:
    case EDQUOT:
        return XpErr_DiskFull;
    default:
        return XpErr_CannotWrite;
    }
}

// Trailing slashes go first, so "/a/b/" is checked as "/a"; "b" gives "." and "/b" gives "/".
static bool ParentExists(const XpString& path) {
    std::string p = ToUtf8(path.ToView());
    while (p.size() > 1 && p.back() == '/')
        p.pop_back();
    size_t slash = p.rfind('/');
    std::string parent = slash == std::string::npos ? "." : slash == 0 ? "/" : p.substr(0, slash);
    struct stat st {};
    return stat(parent.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

XpResult XpMapCreateDirectoryErrno(int err, const XpString& path) {
    switch (err) {
    case 0:
        return XpOk;
    case EEXIST:
        return XpErr_AlreadyExists;
    case ENOENT:
        return XpErr_PathNotFound;
    case EACCES:
    case EROFS:
        return XpErr_AccessDenied;
    default:
        // ENOTDIR lands here: when the parent is a plain file, S_ISDIR fails and the answer is
        // XpErr_PathNotFound.
        return ParentExists(path) ? XpErr_BadPath : XpErr_PathNotFound;
    }
}
