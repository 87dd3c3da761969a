#include <gtest/gtest.h>

#include <cerrno>

#include "platform/xp_error_map.h"
#include "tests/platform/scratch_dir.h"

TEST(ErrorMap, GeneralTable) {
    struct Case {
        int err;
        XpResult code;
    };
    const Case cases[] = {
        {0, XpOk},
        {ENOENT, XpErr_FileNotFound},
        {ENOTDIR, XpErr_PathNotFound},
        {EMFILE, XpErr_TooManyOpenFiles},
        {ENFILE, XpErr_TooManyOpenFiles},
        {EACCES, XpErr_AccessDenied},
        {EPERM, XpErr_AccessDenied},
        {EROFS, XpErr_AccessDenied},
        {ETXTBSY, XpErr_AccessDenied},
        {ENOMEM, XpErr_NoMemory},
        {ENXIO, XpErr_DeviceNotReady},
        {ENODEV, XpErr_DeviceNotReady},
        {ENOSPC, XpErr_DiskFull},
        {EDQUOT, XpErr_DiskFull},
        {EEXIST, XpErr_AlreadyExists},
        {ENOTEMPTY, XpErr_DirectoryNotEmpty},
        {EIO, XpErr_Failed},
        {EINVAL, XpErr_Failed},
    };
    for (const auto& c : cases)
        EXPECT_EQ(XpMapErrno(c.err), c.code) << c.err;
}

TEST(ErrorMap, FileCreation) {
    struct Case {
        int err;
        XpResult code;
    };
    const Case cases[] = {
        {EACCES, XpErr_AccessDenied},    {EEXIST, XpErr_AlreadyExists},
        {EINVAL, XpErr_InvalidArgument}, {EMFILE, XpErr_TooManyOpenFiles},
        {ENOSPC, XpErr_FileFailed},      {ENOENT, XpErr_FileFailed},
    };
    for (const auto& c : cases)
        EXPECT_EQ(XpMapCreateFileErrno(c.err), c.code) << c.err;
}

TEST(ErrorMap, OpenForWriting) {
    struct Case {
        int err;
        XpResult code;
    };
    const Case cases[] = {
        {ENOENT, XpErr_CannotWrite},
        {ENOTDIR, XpErr_CannotWrite},
        {EACCES, XpErr_AccessDenied},
        {EROFS, XpErr_AccessDenied},
        {EEXIST, XpErr_AlreadyExists},
        {EISDIR, XpErr_NotOpen},
        {ENAMETOOLONG, XpErr_InvalidArgument},
        {EMFILE, XpErr_TooManyOpenFiles},
        {ENOSPC, XpErr_DiskFull},
        {EIO, XpErr_CannotWrite},
    };
    for (const auto& c : cases)
        EXPECT_EQ(XpMapOpenForWritingErrno(c.err), c.code) << c.err;
}

TEST(ErrorMap, DirectoryCreationLooksAtTheParent) {
    ScratchDir dir;
    const XpString inExisting = dir.XpPath("new");
    const XpString inMissing = dir.XpPath("missing/new");
    EXPECT_EQ(XpMapCreateDirectoryErrno(EEXIST, inExisting), XpErr_AlreadyExists);
    EXPECT_EQ(XpMapCreateDirectoryErrno(ENOENT, inExisting), XpErr_PathNotFound);
    EXPECT_EQ(XpMapCreateDirectoryErrno(EACCES, inExisting), XpErr_AccessDenied);
    EXPECT_EQ(XpMapCreateDirectoryErrno(EROFS, inExisting), XpErr_AccessDenied);
    EXPECT_EQ(XpMapCreateDirectoryErrno(ENOSPC, inExisting), XpErr_BadPath);
    EXPECT_EQ(XpMapCreateDirectoryErrno(ENOSPC, inMissing), XpErr_PathNotFound);
}
