// Exactly-once move of one log file onto the end of another: the source's
// bytes are appended to the target and the source is removed, so that a
// process killed at any point leaves them, once the move is resolved, in
// the target once and nowhere else.
//
// How: under the source's and then the target's append lock (appender_
// append_lock.h) the move writes an intent record beside the source
// ("<source>.move": target, the target's length before the copy, the
// source's length and both files' identities, with a check sum) and syncs
// it; then it grows the target to its final length at once, so another
// writer's appends land behind the copy's region even when the copy is cut
// short, copies into that region, syncs the target, removes the source and
// last the record. A record left behind is resolved (RecoverFileMove) before
// the next move of that source and at every open: the region's bytes show
// how far the copy got; a whole copy needs only the source's removal, a
// partial one is cut off when nothing lies behind it and completed from the
// source when another writer appended behind it. A record that is damaged,
// stale or does not match the files is removed without touching either file
// (at worst a later move copies the source once more: a duplicate, never a
// loss).
//
// The record's name ends in ".move", so neither the file listing nor the
// housekeeping ever takes it for a log file. Any thread of any process: the
// file locks keep moves and resolutions of one source apart; the appender
// moves under its file mutex and resolves at open under the directory mutex.
#ifndef VANTREL_LOG_SRC_APPENDER_FILE_MOVE_H_
#define VANTREL_LOG_SRC_APPENDER_FILE_MOVE_H_

#include <string>

// True when the source's bytes are now in a target and the source is gone
// (an empty source is only removed). False when nothing was moved: equal
// paths, a missing source, a target that cannot be opened or grown, a copy
// that failed (the target is cut back to its old length).
bool MoveFileInto(const std::string& source, const std::string& target);

// Resolves what a killed move of source left behind; nothing when it left nothing.
void RecoverFileMove(const std::string& source);
// RecoverFileMove for every intent record in dir of a source whose name
// begins with prefix.
void RecoverFileMoves(const std::string& dir, const std::string& prefix);

// The intent record's path for a source.
std::string FileMoveIntentPath(const std::string& source);

#endif  // VANTREL_LOG_SRC_APPENDER_FILE_MOVE_H_
