/*
 * Checks how errno values become XpResult codes. One table-driven test runs three mapping
 * functions that take nothing but an errno. A second test covers the mapping for directory
 * creation, which also takes the path, because the answer can depend on whether the parent folder
 * is there. The same errno may give different codes in different contexts: ENOSPC is
 * XpErr_DiskFull in the general table but XpErr_FileFailed for file creation.
 */
#include <gtest/gtest.h>

#include <cerrno>

#include "platform/xp_error_map.h"
#include "tests/platform/scratch_dir.h"

// Each context of a system call has its own table.
TEST(ErrorMap, ByContext) {
    // One row: the mapper to call, a label used just in the failure message, the errno fed in and
    // the code wanted.
    struct Case {
        XpResult (*map)(int);
        const char* context;
        int err;
        XpResult code;
    };
    // These hold plain function pointers, so a mapper must keep the signature XpResult(int) to fit
    // into Case::map.
    const auto general = XpMapErrno;
    const auto create = XpMapCreateFileErrno;
    const auto write = XpMapOpenForWritingErrno;
    const Case cases[] = {
        {general, "general", 0, XpOk},
        {general, "general", ENOENT, XpErr_FileNotFound},
        {general, "general", ENOTDIR, XpErr_PathNotFound},
        {general, "general", EMFILE, XpErr_TooManyOpenFiles},
        {general, "general", ENFILE, XpErr_TooManyOpenFiles},
        {general, "general", EACCES, XpErr_AccessDenied},
        {general, "general", EPERM, XpErr_AccessDenied},
        {general, "general", EROFS, XpErr_AccessDenied},
        {general, "general", ETXTBSY, XpErr_AccessDenied},
        {general, "general", ENOMEM, XpErr_NoMemory},
        {general, "general", ENXIO, XpErr_DeviceNotReady},
        {general, "general", ENODEV, XpErr_DeviceNotReady},
        {general, "general", ENOSPC, XpErr_DiskFull},
        {general, "general", EDQUOT, XpErr_DiskFull},
        {general, "general", EEXIST, XpErr_AlreadyExists},
        {general, "general", ENOTEMPTY, XpErr_DirectoryNotEmpty},
        {general, "general", EIO, XpErr_Failed},
        {general, "general", EINVAL, XpErr_Failed},
        {create, "file creation", EACCES, XpErr_AccessDenied},
        {create, "file creation", EEXIST, XpErr_AlreadyExists},
        {create, "file creation", EINVAL, XpErr_InvalidArgument},
        {create, "file creation", EMFILE, XpErr_TooManyOpenFiles},
        {create, "file creation", ENOSPC, XpErr_FileFailed},
        {create, "file creation", ENOENT, XpErr_FileFailed},
        {write, "open for writing", ENOENT, XpErr_CannotWrite},
        {write, "open for writing", ENOTDIR, XpErr_CannotWrite},
        {write, "open for writing", EACCES, XpErr_AccessDenied},
        {write, "open for writing", EROFS, XpErr_AccessDenied},
        {write, "open for writing", EEXIST, XpErr_AlreadyExists},
        {write, "open for writing", EISDIR, XpErr_NotOpen},
        {write, "open for writing", ENAMETOOLONG, XpErr_InvalidArgument},
        {write, "open for writing", EMFILE, XpErr_TooManyOpenFiles},
        {write, "open for writing", ENOSPC, XpErr_DiskFull},
        {write, "open for writing", EIO, XpErr_CannotWrite},
    };
    // EXPECT rather than ASSERT lets the loop go on, so one wrong row does not hide the rows after
    // it.
    for (const auto& c : cases)
        EXPECT_EQ(c.map(c.err), c.code) << c.context << ": errno " << c.err;
}

TEST(ErrorMap, DirectoryCreationLooksAtTheParent) {
    ScratchDir dir;
    const XpString inExisting = dir.XpPath("new");
    const XpString inMissing = dir.XpPath("missing/new");
    EXPECT_EQ(XpMapCreateDirectoryErrno(EEXIST, inExisting), XpErr_AlreadyExists);
    EXPECT_EQ(XpMapCreateDirectoryErrno(ENOENT, inExisting), XpErr_PathNotFound);
    EXPECT_EQ(XpMapCreateDirectoryErrno(EACCES, inExisting), XpErr_AccessDenied);
    EXPECT_EQ(XpMapCreateDirectoryErrno(EROFS, inExisting), XpErr_AccessDenied);
    // ENOSPC gets two answers: XpErr_BadPath while the parent folder exists, and
    // XpErr_PathNotFound on the next line, where the parent "missing" was not created.
    EXPECT_EQ(XpMapCreateDirectoryErrno(ENOSPC, inExisting), XpErr_BadPath);
    EXPECT_EQ(XpMapCreateDirectoryErrno(ENOSPC, inMissing), XpErr_PathNotFound);
}
