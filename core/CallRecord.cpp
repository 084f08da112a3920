// CallRecord: construction and clearing.
#include "core/CallRecord.h"

CallRecord::CallRecord() = default;

void CallRecord::Clear() { *this = CallRecord(); }
