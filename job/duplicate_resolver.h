// The name an item takes in its folder on the player: the plain name or the
// first free numbered one, unless one of them holds the same content already.
#pragma once

#include <functional>

#include "device/itransport.h"
#include "job/job_services.h"
#include "platform/xp_file_operation.h"
#include "platform/xp_string.h"

enum class NameChoice {
    Free,         // destPath is free
    AlreadyThere, // destPath holds the same content: nothing is sent
    Failed,       // no name left, none can be formed, or one cannot be looked at
    PlayerLost,   // the player went away or failed during the search
};

// Whether the file at existingPath (on the player, or a local copy of it)
// holds the content about to be sent.
using SameContentTest = std::function<bool(const XpString& existingPath)>;

// destPath: the plain name on entry, the chosen one on return. The names are
// tried from number *counter on when it is given (0: the plain name, n: "(n)"
// added), and *counter becomes the number of the name chosen. Only a name known to be
// missing is free. The files of a portable player are compared from a local
// copy, fetched without progress (the observer is put back afterwards); one
// that cannot be fetched is not known to be the same.
NameChoice ChooseDestinationName(ITransport& transport, XpString& destPath, bool portable,
                                 IXpFileOpProgressObserver* observer, const SameContentTest& isSame,
                                 int* counter = nullptr);

// A look before the name choice, by Exists alone: whether the plain name or
// one of its numbered forms up to the first missing one holds the same
// content. Only a hint: the name choice decides.
bool HoldsSameContent(ITransport& transport, const XpString& destPath,
                      const SameContentTest& isSame);

// The duplicate rules applied to the file about to be sent, read again for
// each comparison.
SameContentTest SameContentAs(const XpString& sendPath, bool isVideo, const JobServices& services);
