// The library's own setter of the process-wide level. Internal: it is not
// exported and its header is not installed; applications set the level
// through a logger category or the Java bridge, or replace the exported
// body __zet_vantrel_SetLevel_impl.
#ifndef VANTREL_COMM_ZET_VANTREL_SET_LEVEL_H_
#define VANTREL_COMM_ZET_VANTREL_SET_LEVEL_H_

#include "comm/vantrel_types.h"

#ifdef __cplusplus
extern "C" {
#endif

// Stores any value as the process-wide level, without a range check.
void zet_vantrel_SetLevel(VantrelLogLevel level);

#ifdef __cplusplus
}
#endif

#endif  // VANTREL_COMM_ZET_VANTREL_SET_LEVEL_H_
