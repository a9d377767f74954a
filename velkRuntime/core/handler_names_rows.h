#pragma once
// The rows of the library-name handler table (handler_names_rows.cpp).

#include <cstddef>

enum class HandlerList { KernelCall, Library };

enum class HandlerKind {
  Bound,       // the implementing unit installs the handler
  ReportOnly,  // only reports the call as unimplemented
  Alias,       // forwards to the handler of another name
  Return0,     // v0 = 0, pc = ra
  Return1,     // v0 = 1, pc = ra
  ReturnA0,    // v0 = a0 sign-extended, pc = ra
};

struct HandlerRow {
  HandlerList list;
  const char* name;
  HandlerKind kind;
  const char* target;  // Alias only
};

extern const HandlerRow kHandlerRows[];
extern const size_t kHandlerRowCount;
