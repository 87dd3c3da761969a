// How a run ended and the summary text that says so.
#pragma once

#include "job/ijob_host.h"
#include "job/job_texts.h"

// What the run's end looks at.
struct RunFacts {
    bool outOfSpace = false;
    bool playerBusy = false;
    bool playerLost = false;
    bool stopped = false;
    int written = 0; // duplicates already on the player count as written
    int total = 0;   // items handed over for the run
};

// The first condition that holds decides: full, busy, lost, stopped, nothing
// written, all written, some failed.
Summary RunSummaryOf(const RunFacts& facts, const JobTextLookup& texts);
