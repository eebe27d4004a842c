/*
 * Maps a job's end and its file's fate to fixed words through switches, returning string literals
 * that stay valid for the whole run.
 */
#include "linux/job_words.h"

const char* EndWord(JobEnd end)
{
    switch (end) {
        case JobEnd::Exited: return "exited";
        case JobEnd::Unknown: return "unknown";
        case JobEnd::NotStarted: return "not-started";
        case JobEnd::NotRun: return "not-run";
    }
    // An end value outside the enumerators reads as unknown.
    return "unknown";
}

const char* FateWord(FileFate fate)
{
    switch (fate) {
        case FileFate::Deleted: return "deleted";
        case FileFate::Gone: return "gone";
        case FileFate::Kept: return "kept";
        case FileFate::RunsAgain: return "runs-again";
        case FileFate::Moved: return "moved";
    }
    // A fate value outside the enumerators reads as kept.
    return "kept";
}
