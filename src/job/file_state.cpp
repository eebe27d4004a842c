/*
 * Copies a known identity into the plain FileState kept in fixed tables, and checks a later
 * identity against it by file, or by file and full state.
 */
#include "job/file_state.h"

FileState StateOf(const FileIdentity& file)
{
    return {file.volume, file.index, file.size, file.lastWrite, file.changeTime};
}

bool IsStateOf(const FileState& state, const FileIdentity& file)
{
    return file.known && state.index == file.index && state.volume == file.volume;
}

bool IsStillInState(const FileState& state, const FileIdentity& file)
{
    return IsStateOf(state, file) && state.size == file.size && state.lastWrite == file.lastWrite &&
           state.changeTime == file.changeTime;
}
