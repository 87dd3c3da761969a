// Descriptor work below a player's mount folder: folders opened without
// following links or leaving the mount, files that take their names only
// when whole and never over a name that is taken.
#pragma once

#include <string>

#include "device/itransport.h"

// Opens the folder `relative` ('/'-separated, empty for the root itself)
// below rootFd, never through a link and never outside rootFd; with create,
// missing levels are made and each new entry is flushed. Answers the
// descriptor, or -1 with errno set. withOpenat2 false walks component by
// component, as where the system lacks openat2.
int OpenFolderBeneath(int rootFd, const std::string& relative, bool create,
                      bool withOpenat2 = true);

// The ways a finished temporary takes its final name, in the order tried.
enum class PublishWay {
    NoReplace,   // renameat2 with RENAME_NOREPLACE
    Link,        // link to the name, then unlink the temporary
    Placeholder, // the name made empty with O_EXCL, then the temporary renamed over it
};

// Gives the temporary of folderFd its final name, never over a name that is
// taken, starting with `first` and falling back where the file system
// refuses a way. Answers 0 or an errno; EEXIST when the name is taken. On
// failure the temporary stays for the caller to remove.
int PublishTemporary(int folderFd, const char* temporary, const char* name,
                     PublishWay first = PublishWay::NoReplace);

// Removes this program's hidden temporaries from a folder (left there by a
// run that was killed); answers how many went.
int RemoveStaleTemporaries(int folderFd);

// Whether a file can be made in the folder: a probe ".%08x.tmp" is created
// and removed; an empty writable probe left there also counts.
bool IsFolderWritable(int folderFd);

// What an errno from looking at a name says of it.
PlayerName NameStateOfErrno(int err);
// The send's status for an errno: disk full, player lost, name taken, or E_FAIL.
HRESULT SendFailureOfErrno(int err);
